#include "summary.h"

#include <algorithm>

namespace camctl {

namespace {

constexpr const char* kNotMade = "-";

// The camera's row: its calls put in their columns (connect, the commands in the order
// sent, which is the order given, then disconnect).
std::vector<std::string> rowOf(const CameraOutcome& camera, std::size_t commandCount) {
  std::vector<std::string> row(commandCount + 5, kNotMade);
  row[0] = camera.host;
  std::size_t nextCommand = 0;
  for (const CallRecord& call : camera.calls) {
    const std::string result = std::to_string(call.result);
    switch (call.kind) {
      case CallRecord::Kind::Connect: row[1] = result; break;
      case CallRecord::Kind::Command:
        if (nextCommand < commandCount) row[2 + nextCommand++] = result;
        break;
      case CallRecord::Kind::Disconnect: row[2 + commandCount] = result; break;
    }
  }
  row[3 + commandCount] = std::to_string(camera.status);
  row[4 + commandCount] = std::to_string(camera.milliseconds);
  return row;
}

}  // namespace

std::string summaryTable(const std::vector<std::string>& commands,
                         const std::vector<CameraOutcome>& cameras) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> titles = {"host", "connect"};
  titles.insert(titles.end(), commands.begin(), commands.end());
  for (const char* t : {"disconnect", "exit", "ms"}) titles.emplace_back(t);
  rows.push_back(titles);
  for (const CameraOutcome& camera : cameras) rows.push_back(rowOf(camera, commands.size()));

  std::vector<std::size_t> widths(titles.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
    }
    table += line + "\n";
  }
  return table;
}

}  // namespace camctl
