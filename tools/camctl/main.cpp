// camctl: command-line client for one camera, through the camera_control library.
//
//   camctl --host IP --login NAME [--password-file F] [--timeout MS] [-c CMD]... [-f FILE]...
//   camctl --demo
//
// The password comes from --password-file (first line), else CAMCTL_PASSWORD, else it is
// asked on the terminal without echo; it is never printed or written anywhere.
#include "client.h"
#include "command_line.h"
#include "demo.h"
#include "runner.h"
#include "stop_request.h"
#include "terminal.h"
#include "trace_variable.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

void printHelp(std::ostream& out) {
  out << "usage: camctl --host IPV4 --login NAME [--password-file FILE] [--timeout MS]\n"
         "              [--transcript FILE] [--record FILE] [--trace FILE] [--stop-on-error]\n"
         "              [-c COMMAND]... [-f FILE]...\n"
         "       camctl --demo [--timeout MS] [--transcript FILE] [--record FILE] [--trace FILE]\n"
         "\n"
         "Connects to the camera's telnet service (port 23), logs in, starts app_main and\n"
         "prints its start-up text; runs each -c COMMAND and each line of each -f FILE, in\n"
         "the order given, printing the response and the result code; then disconnects.\n"
         "Without -c and -f it reads commands: with line editing and history on a\n"
         "terminal, one command a line from a pipe; end of input or .quit disconnects.\n"
         "\n"
         "  --host IPV4           the camera's address (dotted quad)\n"
         "  --login NAME          login name\n"
         "  --password-file FILE  the password is the first line of FILE (keep it mode 0600);\n"
         "                        without it: the CAMCTL_PASSWORD environment variable, else\n"
         "                        asked on the terminal without echo\n"
         "  --timeout MS          time limit of each call in milliseconds (default 5000,\n"
         "                        at least 2000)\n"
         "  -c, --command COMMAND run COMMAND (repeatable)\n"
         "  -f, --file FILE       run each line of FILE as a command (repeatable); blank\n"
         "                        lines and lines starting with # are skipped\n"
         "  --stop-on-error       stop at the first negative result (then disconnect)\n"
         "  --transcript FILE     log every call, its result and text with ISO 8601\n"
         "                        timestamps (the password masked); mode 0600\n"
         "  --record FILE         record the camera's answers for camsim --replay; mode 0600\n"
         "  --trace FILE          the library's session trace (every call, wait, prompt and\n"
         "                        byte on the wire, the password hidden), appended to FILE;\n"
         "                        'stderr' for standard error (sets CAMERA_CONTROL_TRACE)\n"
         "  --demo                start the built-in simulated camera on a loopback address\n"
         "                        and run a short scripted session against it\n"
         "  -h, --help            this text\n"
         "  --version             the version\n"
         "\n"
         "Options that take a value accept --opt VALUE and --opt=VALUE (-c VALUE and\n"
         "-cVALUE); -- ends the options.\n"
         "Interactive commands: .help, .quit; blank lines and # lines are skipped;\n"
         "anything else goes to the camera.\n"
         "Output: '=== WHAT -> RESULT' then the text; for a negative result the library's\n"
         "message goes to stderr. When the session is lost (the camera closed it, or a\n"
         "command ended it), camctl says so and sends no further command.\n"
         "Ctrl-C lets the call in progress finish, ends the session (bye, exit) and exits\n"
         "with status 130.\n"
         "Exit status: 0 when every call returned >= 0, 1 when one did not or the session\n"
         "was lost before all commands were sent, 2 for usage errors, 130 after Ctrl-C.\n";
}

int usageError(const std::string& message) {
  std::cerr << "camctl: " << message << "\n(see camctl --help)\n";
  return 2;
}

bool parseInt(const std::string& text, int& out) {
  try {
    std::size_t used = 0;
    out = std::stoi(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

bool readPasswordFile(const std::string& path, std::string& password, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !std::getline(in, password)) {
    error = "cannot read the password from '" + path + "'";
    return false;
  }
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n'))
    password.pop_back();
#ifndef _WIN32
  // Windows keeps access rules in ACLs, not in mode bits.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    std::cerr << "camctl: warning: '" << path << "' is readable by others; chmod 600 it\n";
  }
#endif
  return true;
}

// The commands of a command file: one a line, blank and # lines skipped.
bool readCommandFile(const std::string& path, std::vector<std::string>& commands,
                     std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read commands from '" + path + "'";
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!camctl::isCommentOrBlank(line)) commands.push_back(line);
  }
  return true;
}

const std::vector<tools::KnownOption> kOptions = {
    {'h', "help", false},        {0, "version", false},   {0, "demo", false},
    {0, "host", true},           {0, "login", true},      {0, "password-file", true},
    {0, "timeout", true},        {'c', "command", true},  {'f', "file", true},
    {0, "stop-on-error", false}, {0, "transcript", true}, {0, "record", true},
    {0, "trace", true},
};

}  // namespace

int main(int argc, char** argv) {
  camctl::stop::install();
  const std::vector<std::string> args(argv, argv + argc);
  std::string host;
  std::string login;
  std::string passwordFile;
  std::string transcript;
  std::string record;
  std::vector<std::string> commands;
  bool commandsGiven = false;
  camctl::RunOptions run;
  bool demo = false;

  const tools::ParsedCommandLine parsed =
      tools::parseCommandLine(std::vector<std::string>(args.begin() + 1, args.end()), kOptions);
  if (parsed.unknownOption == "--password") {
    return usageError(
        "there is no --password option: a password on the command line is "
        "visible to every user; use --password-file, CAMCTL_PASSWORD or the prompt");
  }
  if (!parsed.error.empty()) return usageError(parsed.error);
  if (!parsed.operands.empty()) {
    return usageError("unexpected argument '" + parsed.operands.front() +
                      "' (commands go with -c)");
  }
  for (const auto& [name, value] : parsed.options) {
    if (name == "help") {
      printHelp(std::cout);
      return 0;
    }
    if (name == "version") {
      std::cout << tools::versionLine("camctl") << "\n";
      return 0;
    }
    std::string error;
    if (name == "demo") demo = true;
    if (name == "host") host = value;
    if (name == "login") login = value;
    if (name == "password-file") passwordFile = value;
    if (name == "transcript") transcript = value;
    if (name == "record") record = value;
    if (name == "trace" && !camctl::setTraceVariable(value)) {
      return usageError("cannot set " + std::string(camctl::kTraceVariable) + " for --trace");
    }
    if (name == "stop-on-error") run.stopOnError = true;
    if (name == "timeout" && !parseInt(value, run.timeout)) {
      return usageError("--timeout needs milliseconds, not '" + value + "'");
    }
    if (name == "command") {
      commands.push_back(value);
      commandsGiven = true;
    }
    if (name == "file") {
      if (!readCommandFile(value, commands, error)) return usageError(error);
      commandsGiven = true;
    }
  }

  if (demo) {
    if (!host.empty() || commandsGiven) return usageError("--demo runs its own session");
    return camctl::runDemo({run.timeout, transcript, record, args});
  }
  if (host.empty()) return usageError("--host IPV4 is required (or --demo)");
  if (login.empty()) return usageError("--login NAME is required");

  std::string password;
  if (!passwordFile.empty()) {
    std::string error;
    if (!readPasswordFile(passwordFile, password, error)) return usageError(error);
  } else if (const char* env = std::getenv("CAMCTL_PASSWORD"); env != nullptr) {
    password = env;
  } else {
    switch (camctl::askPassword("Password for " + login + "@" + host + ": ", password)) {
      case camctl::ReadStatus::Ok: break;
      case camctl::ReadStatus::Stopped: return camctl::stop::exitStatus();
      case camctl::ReadStatus::End:
      case camctl::ReadStatus::NoTerminal:
        return usageError(
            "no password: use --password-file FILE, CAMCTL_PASSWORD, or run on a "
            "terminal to be asked");
    }
  }

  camctl::Client client(std::cout, std::cerr);
  client.setSecret(password);
  for (const auto& [path, open] : {std::pair{transcript, &camctl::Client::openTranscript},
                                   std::pair{record, &camctl::Client::openRecord}}) {
    if (path.empty()) continue;
    const std::string why = (client.*open)(path);
    if (!why.empty()) return usageError(why);
  }

  const int connected = client.connect(host, login, password, run.timeout);
  if (camctl::stop::requested()) return camctl::endInterrupted(client, run);
  if (connected < 0) return 1;
  if (!commandsGiven) return camctl::runInteractive(client, run);
  return camctl::runCommands(client, commands, run);
}
