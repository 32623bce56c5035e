// The lines of a session trace taken apart, for the tests that check whose lines they are and
// that the trace never closed under a session: timestamp, session, thread, event, the rest.
#pragma once

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct TraceLine {
  std::string text;     // the whole line
  std::string session;  // s0, s1, ... or -- (the trace's own lines)
  std::string thread;   // caller, tx, rx
  std::string event;    // call, result, recv, ...
  std::string rest;     // what follows the event
};

// The lines of `log`; those that are not in the trace's format go to `malformed`.
inline std::vector<TraceLine> traceLines(const std::string& log,
                                         std::vector<std::string>& malformed) {
  static const std::regex format(R"(\d+\.\d{6} (\S+) (caller|tx    |rx    ) ([a-z]+)(?: (.*))?)");
  std::vector<TraceLine> lines;
  std::stringstream all(log);
  for (std::string text; std::getline(all, text);) {
    std::smatch parts;
    if (!std::regex_match(text, parts, format)) {
      malformed.push_back(text);
      continue;
    }
    std::string thread = parts[2];
    thread.erase(thread.find_last_not_of(' ') + 1);
    lines.push_back({text, parts[1], thread, parts[3], parts[4]});
  }
  return lines;
}

inline bool isTraceOn(const TraceLine& line) {
  return line.session == "--" && line.event == "trace" && line.rest.rfind("on, ", 0) == 0;
}
inline bool isTraceOff(const TraceLine& line) {
  return line.session == "--" && line.event == "trace" && line.rest == "off";
}

// The spans of the trace from each "on" to its "off". Each session's lines lie in one span:
// the trace neither closed nor opened anew while the session used it. Problems go to
// `problems`: a line outside any span, a session's lines in two spans, an "on" without "off".
inline std::map<std::string, int> spanOfEachSession(const std::vector<TraceLine>& lines,
                                                    std::vector<std::string>& problems) {
  std::map<std::string, std::set<int>> spans;
  int span = 0;
  bool open = false;
  for (const TraceLine& line : lines) {
    if (isTraceOn(line)) {
      if (open) problems.push_back("on while on: " + line.text);
      open = true;
      ++span;
      continue;
    }
    if (isTraceOff(line)) {
      if (!open) problems.push_back("off while off: " + line.text);
      open = false;
      continue;
    }
    if (!open) problems.push_back("outside the trace: " + line.text);
    if (line.session != "--") spans[line.session].insert(span);
  }
  if (open) problems.push_back("no last off");
  std::map<std::string, int> result;
  for (const auto& [session, in] : spans) {
    if (in.size() != 1) {
      problems.push_back(session + " in " + std::to_string(in.size()) + " spans of the trace");
    }
    result[session] = *in.begin();
  }
  return result;
}
