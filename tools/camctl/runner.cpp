#include "runner.h"

#include "stop_request.h"
#include "terminal.h"

#include <iostream>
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
  return client.anyFailed() ? 1 : 0;
}

// After the command `line` returned `result`: nothing when the next command may follow,
// else the exit status (the session ended or released). `notSent` are the commands that
// would have followed.
std::optional<int> afterCommand(Client& client, const std::string& line, int result,
                                const RunOptions& options,
                                const std::vector<std::string>& notSent) {
  if (stop::requested()) return endInterrupted(client, options);
  const std::string left = notSent.empty() ? "" : "; not sent: " + joined(notSent);
  switch (client.session()) {
    case Session::Ready:
      if (result < 0 && options.stopOnError) {
        std::cerr << "camctl: stopping at the first failed command (--stop-on-error)" << left
                  << "\n";
        return endSession(client, options);
      }
      return std::nullopt;
    case Session::Ended:
      if (result >= 0) {
        // A quit command (or the firmware quitting) ended the session as it should.
        std::cout << "The session ended at '" << line << "'; no disconnect needed.\n";
        if (notSent.empty()) return client.anyFailed() ? 1 : 0;
        std::cerr << "camctl: the session has ended" << left << "\n";
        return 1;
      }
      std::cerr << "camctl: the session was lost at '" << line << "' (result " << result << ")"
                << left << "\n";
      return 1;
    case Session::Lost:
      std::cerr << "camctl: the session was lost at '" << line << "' (result " << result << ")"
                << left << "; releasing it\n";
      client.disconnect(options.timeout);
      return stop::requested() ? stop::exitStatus() : 1;
  }
  return 1;
}

}  // namespace

bool isCommentOrBlank(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

int endInterrupted(Client& client, const RunOptions& options) {
  std::cerr << "camctl: interrupted"
            << (client.session() != Session::Ended ? "; ending the session" : "") << "\n";
  if (client.session() != Session::Ended) client.disconnect(options.timeout);
  return stop::exitStatus();
}

int runCommands(Client& client, const std::vector<std::string>& commands,
                const RunOptions& options) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (stop::requested()) return endInterrupted(client, options);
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
    std::cout << "Type app_main commands; .help for help, .quit or "
#ifdef _WIN32
                 "Ctrl-Z Enter"
#else
                 "Ctrl-D"
#endif
                 " to disconnect, Ctrl-C to stop.\n";
  }
  for (;;) {
    std::string line;
    const ReadStatus status = reader.next("camctl> ", line);
    if (status == ReadStatus::Stopped) return endInterrupted(client, options);
    if (status != ReadStatus::Ok || line == ".quit") break;
    if (isCommentOrBlank(line)) continue;
    if (line == ".help") {
      std::cout << "Each line is sent to app_main as one command (at most 28 characters,\n"
                   "starting with a-z), e.g. help, status, err 5. Blank lines and lines\n"
                   "starting with # are skipped. .quit or end of input disconnects.\n";
      continue;
    }
    const int result = client.command(line, options.timeout);
    if (const auto exit = afterCommand(client, line, result, options, {})) return *exit;
  }
  return endSession(client, options);
}

}  // namespace camctl
