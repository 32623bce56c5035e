#include "runner.h"

#include "exit_status.h"
#include "stop_request.h"
#include "terminal.h"

#include <algorithm>
#include <optional>

namespace camctl {

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "'" : ", '") + l + "'";
  return out;
}

int endSession(Client& client, const RunOptions& options) {
  if (client.session() != Session::Ended) client.disconnect(options.timeout);
  if (stop::requested()) return stop::exitStatus();
  return client.status();
}

// After the command `line` returned `result`: nothing when the next command may follow,
// else the exit status (the session ended or released). `notSent` are the commands that
// would have followed.
std::optional<int> afterCommand(Client& client, const std::string& line, int result,
                                const RunOptions& options,
                                const std::vector<std::string>& notSent) {
  if (stop::requested()) return endInterrupted(client);
  const std::string left = notSent.empty() ? "" : "; not sent: " + joined(notSent);
  switch (client.session()) {
    case Session::Ready:
      if (result < 0 && options.stopOnError) {
        client.problem("camctl: stopping at the first failed command (--stop-on-error)" + left);
        return endSession(client, options);
      }
      return std::nullopt;
    case Session::Ended:
      if (result >= 0) {
        // A quit command (or the firmware quitting) ended the session as it should.
        client.info("The session ended at '" + line + "'; no disconnect needed.");
        if (notSent.empty()) return client.status();
        client.problem("camctl: the session has ended" + left);
        client.worsen(exit_status::kNoSession);
        return client.status();
      }
      client.problem("camctl: the session was lost at '" + line + "' (result " +
                     std::to_string(result) + ")" + left);
      return client.status();
    case Session::Lost:
      client.problem("camctl: the session was lost at '" + line + "' (result " +
                     std::to_string(result) + ")" + left + "; releasing it");
      client.disconnect(options.timeout);
      return stop::requested() ? stop::exitStatus() : client.status();
  }
  return client.status();
}

}  // namespace

bool isCommentOrBlank(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

int endInterrupted(Client& client) {
  client.problem(std::string("camctl: interrupted") +
                 (client.session() != Session::Ended ? "; ending the session" : ""));
  // What is left of one time limit since the stop request; the watchdog ends what runs past it.
  const int left = std::max(stop::remainingMs(), CAMERA_MIN_TIMEOUT_MS);
  if (client.session() != Session::Ended) client.disconnect(left);
  return stop::exitStatus();
}

int runCommands(Client& client, const std::vector<std::string>& commands,
                const RunOptions& options) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (stop::requested()) return endInterrupted(client);
    const int result = client.command(commands[i], options.timeout);
    const std::vector<std::string> rest(commands.begin() + static_cast<long>(i) + 1,
                                        commands.end());
    if (const auto status = afterCommand(client, commands[i], result, options, rest))
      return *status;
  }
  return endSession(client, options);
}

int runInteractive(Client& client, const RunOptions& options) {
  LineReader reader;
  if (stdinIsTerminal()) {
    client.info(
        "Type app_main commands; .help for help, .quit or "
#ifdef _WIN32
        "Ctrl-Z Enter"
#else
        "Ctrl-D"
#endif
        " to disconnect, Ctrl-C to stop.");
  }
  for (;;) {
    std::string line;
    const ReadStatus status = reader.next("camctl> ", line);
    if (status == ReadStatus::Stopped) return endInterrupted(client);
    if (status != ReadStatus::Ok || line == ".quit") break;
    if (isCommentOrBlank(line)) continue;
    if (line == ".help") {
      client.info(
          "Each line is sent to app_main as one command (at most 28 characters,\n"
          "starting with a-z), e.g. help, status, err 5. Blank lines and lines\n"
          "starting with # are skipped. .quit or end of input disconnects.");
      continue;
    }
    const int result = client.command(line, options.timeout);
    if (const auto exit = afterCommand(client, line, result, options, {})) return *exit;
  }
  return endSession(client, options);
}

ReadStatus readPipedCommands(std::vector<std::string>& commands) {
  LineReader reader;
  for (;;) {
    std::string line;
    const ReadStatus status = reader.next("", line);
    if (status == ReadStatus::Stopped) return status;
    if (status != ReadStatus::Ok || line == ".quit") return ReadStatus::Ok;
    if (!isCommentOrBlank(line) && line != ".help") commands.push_back(line);
  }
}

}  // namespace camctl
