// camctl: command-line client for one camera through the camera_control library, or for
// several at once, a session of camera_sessions each.
//
//   camctl --host IPV4 --login NAME [--password-file F] [--timeout MS] [-c CMD]... [-f FILE]...
//   camctl --host IPV4 --host IPV4... | --hosts FILE  --login NAME ...
//   camctl --demo
//
// The password comes from --password-file (first line), else CAMCTL_PASSWORD, else it is
// asked on the terminal without echo; it is never printed or written anywhere.
#include "client.h"
#include "command_line.h"
#include "demo.h"
#include "exit_status.h"
#include "hosts.h"
#include "runner.h"
#include "several.h"
#include "stop_request.h"
#include "terminal.h"
#include "trace_variable.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

void printHelp(std::ostream& out) {
  out << "usage: camctl --host IPV4 --login NAME [--password-file FILE] [--timeout MS]\n"
         "              [--transcript FILE] [--record FILE] [--trace FILE] [--stop-on-error]\n"
         "              [--json] [-c COMMAND]... [-f FILE]...\n"
         "       camctl {--host IPV4 | --hosts FILE}... --login NAME [--password-file FILE]\n"
         "              [--timeout MS] [--trace FILE] [--stop-on-error] [--json]\n"
         "              [-c COMMAND]... [-f FILE]...\n"
         "       camctl --demo [--timeout MS] [--transcript FILE] [--record FILE] [--trace FILE]\n"
         "       camctl --help | --version\n"
         "\n"
         "Connects to the camera's telnet service (port 23), logs in, starts app_main and\n"
         "prints its start-up text; runs each -c COMMAND and each line of each -f FILE, in\n"
         "the order given, printing the response and the result code; then disconnects.\n"
         "Without -c and -f it reads commands: with line editing and history on a\n"
         "terminal, one command a line from a pipe; end of input or .quit disconnects.\n"
         "\n"
         "Several cameras (--host more than once, or --hosts): a session for each\n"
         "(camera_sessions), all at once, each in a thread of its own, with the same login,\n"
         "password and commands. Every line a camera's session prints starts with its\n"
         "address ('192.168.1.20: '), and no camera's line is cut by another's; at the end a\n"
         "table shows for each camera the result of each call (connect, each command,\n"
         "disconnect; '-' for a call not made), its exit status and its time in\n"
         "milliseconds. Without -c and -f the commands are the lines of standard input, read\n"
         "to its end (or .quit) before connecting; not from a terminal.\n"
         "\n"
         "  --host IPV4           the camera's address (dotted quad); once for each camera\n"
         "  --hosts FILE          the cameras' addresses, one a line (blank lines and # to\n"
         "                        the end of a line skipped), after those of the options\n"
         "                        before it; '-' reads them from standard input (the\n"
         "                        commands then come with -c or -f)\n"
         "  --login NAME          login name\n"
         "  --password-file FILE  the password is the first line of FILE (keep it mode 0600);\n"
         "                        without it: the CAMCTL_PASSWORD environment variable, else\n"
         "                        asked on the terminal without echo\n"
         "  --timeout MS          time limit of each call in milliseconds (default 5000,\n"
         "                        at least 2000)\n"
         "  -c, --command COMMAND run COMMAND (repeatable)\n"
         "  -f, --file FILE       run each line of FILE as a command (repeatable); blank\n"
         "                        lines and lines starting with # are skipped; '-' reads\n"
         "                        standard input\n"
         "  --stop-on-error       stop at the first negative result (then disconnect); with\n"
         "                        several cameras, each for its own\n"
         "  --json                instead of the text, one JSON object a line on stdout for\n"
         "                        each call, e.g. "
         "{\"host\":\"192.168.1.20\",\"call\":\"command\",\n"
         "                        \"command\":\"err "
         "12\",\"result\":12,\"ms\":41,\"text\":\"...\"}:\n"
         "                        call is connect, command or disconnect (command only\n"
         "                        with command), text as the library returned it (CR LF\n"
         "                        kept), ms the call's time; no summary table, and a\n"
         "                        failure's message is not repeated on stderr. Strings:\n"
         "                        \" and \\ escaped, control bytes as \\n \\r \\t \\b \\f or\n"
         "                        \\u00XX (DEL too), valid UTF-8 kept as it is, any other\n"
         "                        byte 0x80-0xFF as \\u00XX (the byte read as Latin-1)\n"
         "  --transcript FILE     log every call, its result and text with ISO 8601\n"
         "                        timestamps (the password masked); mode 0600; one camera\n"
         "  --record FILE         record the camera's answers for camsim --replay; mode\n"
         "                        0600; one camera\n"
         "  --trace FILE          the library's session trace (every call, wait, prompt and\n"
         "                        byte on the wire, the password hidden), appended to FILE;\n"
         "                        'stderr' for standard error (sets CAMERA_CONTROL_TRACE);\n"
         "                        several cameras' sessions share it, their lines unmarked\n"
         "  --demo                start the built-in simulated camera on a loopback address\n"
         "                        and run a short scripted session against it; exits 0\n"
         "                        when every call returned what the demo expects (its\n"
         "                        errors included), else 1\n"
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
         "Ctrl-C (or SIGTERM) lets the call in progress finish and ends the session (bye,\n"
         "exit), all within one time limit (--timeout) from the Ctrl-C, with several\n"
         "cameras every session; what is still running then ends by force. A second Ctrl-C\n"
         "ends every session by force at once. camctl then exits with 130 (143 after\n"
         "SIGTERM); after an end by force no summary table follows.\n"
         "Exit status:\n"
         "  0    every call returned 0\n"
         "  1    a command got a camera result other than 0 (Error N, Warning N) or was\n"
         "       refused (a negative result with the session kept), or disconnect ended the\n"
         "       session by force\n"
         "  2    usage: the command line, a file it names, or a time limit below 2000\n"
         "  3    no session: connect or login failed, or the session was lost (the camera\n"
         "       closed it, or a command ended it with commands left unsent)\n"
         "  130  interrupted by Ctrl-C (143: SIGTERM)\n"
         "With several cameras, the worst of theirs: 130 or 143, then 3, 2, 1, 0.\n";
}

int usageError(const std::string& message) {
  std::cerr << "camctl: " << message << "\n(see camctl --help)\n";
  return camctl::exit_status::kUsage;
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
// "-" is standard input.
bool readCommandFile(const std::string& path, std::vector<std::string>& commands,
                     std::string& error) {
  std::ifstream file;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      error = "cannot read commands from '" + path + "'";
      return false;
    }
  }
  std::istream& in = path == "-" ? std::cin : file;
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
    {0, "trace", true},          {0, "hosts", true},      {0, "json", false},
};

}  // namespace

int main(int argc, char** argv) {
  camctl::stop::install();
  const std::vector<std::string> args(argv, argv + argc);
  std::vector<std::string> hosts;
  bool hostsFromStdin = false;
  bool commandsFromStdin = false;
  bool json = false;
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
    if (name == "host") hosts.push_back(value);
    if (name == "hosts") {
      if (value == "-" && (commandsFromStdin || hostsFromStdin)) {
        return usageError(
            "standard input ('-') can be read once: for the addresses or for one "
            "command file");
      }
      hostsFromStdin = hostsFromStdin || value == "-";
      if (!camctl::readHostsFile(value, hosts, error)) return usageError(error);
    }
    if (name == "json") json = true;
    if (name == "login") login = value;
    if (name == "password-file") passwordFile = value;
    if (name == "transcript") transcript = value;
    if (name == "record") record = value;
    if (name == "trace" && !camctl::setTraceVariable(value)) {
      return usageError("cannot set " + std::string(camctl::kTraceVariable) + " for --trace");
    }
    if (name == "stop-on-error") run.stopOnError = true;
    if (name == "timeout" && !parseInt(value, run.timeout)) {
      if (!value.empty() &&
          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return usageError("--timeout is at most " +
                          std::to_string(std::numeric_limits<int>::max()) + " ms, not " + value);
      }
      return usageError("--timeout needs milliseconds, not '" + value + "'");
    }
    if (name == "timeout" && run.timeout < CAMERA_MIN_TIMEOUT_MS) {
      return usageError("--timeout is at least " + std::to_string(CAMERA_MIN_TIMEOUT_MS) +
                        " ms, not " + value);
    }
    if (name == "command") {
      commands.push_back(value);
      commandsGiven = true;
    }
    if (name == "file") {
      if (value == "-" && (commandsFromStdin || hostsFromStdin)) {
        return usageError(
            "standard input ('-') can be read once: for the addresses or for one "
            "command file");
      }
      commandsFromStdin = commandsFromStdin || value == "-";
      if (!readCommandFile(value, commands, error)) return usageError(error);
      commandsGiven = true;
    }
  }

  camctl::stop::setLimit(run.timeout);
  if (demo) {
    if (!hosts.empty() || commandsGiven || json) return usageError("--demo runs its own session");
    return camctl::runDemo({run.timeout, transcript, record, args});
  }
  if (hosts.empty()) return usageError("--host IPV4 is required (or --hosts FILE, or --demo)");
  if (login.empty()) return usageError("--login NAME is required");
  if (hostsFromStdin && !commandsGiven) {
    return usageError(
        "--hosts - reads the addresses from standard input: give the commands "
        "with -c or -f");
  }
  if (const std::string twice = camctl::firstRepeated(hosts); !twice.empty()) {
    return usageError("camera " + twice + " is given twice");
  }
  const bool several = hosts.size() > 1;
  if (several && (!transcript.empty() || !record.empty())) {
    return usageError("--transcript and --record keep one camera's session; give one camera");
  }
  if (several && !commandsGiven && camctl::stdinIsTerminal()) {
    return usageError("with several cameras the commands come with -c, -f or from a pipe");
  }
  const std::string& host = hosts.front();
  const std::string others =
      several ? " and " + std::to_string(hosts.size() - 1) + " more" : std::string();

  std::string password;
  if (!passwordFile.empty()) {
    std::string error;
    if (!readPasswordFile(passwordFile, password, error)) return usageError(error);
  } else if (const char* env = std::getenv("CAMCTL_PASSWORD"); env != nullptr) {
    password = env;
  } else {
    switch (camctl::askPassword("Password for " + login + "@" + host + others + ": ", password)) {
      case camctl::ReadStatus::Ok: break;
      case camctl::ReadStatus::Stopped: return camctl::stop::exitStatus();
      case camctl::ReadStatus::End:
      case camctl::ReadStatus::NoTerminal:
        return usageError(
            "no password: use --password-file FILE, CAMCTL_PASSWORD, or run on a "
            "terminal to be asked");
    }
  }

  const camctl::Format format = json ? camctl::Format::Json : camctl::Format::Text;
  if (several) {
    camctl::SeveralOptions options{hosts, login, password, commands, run, format};
    if (!commandsGiven &&
        camctl::readPipedCommands(options.commands) == camctl::ReadStatus::Stopped)
      return camctl::stop::exitStatus();
    return camctl::runSeveral(options);
  }

  // One camera: the exports' own session, as any host of camera_control has it.
  camctl::Client client(std::cout, std::cerr);
  client.setSecret(password);
  client.setFormat(format);
  for (const auto& [path, open] : {std::pair{transcript, &camctl::Client::openTranscript},
                                   std::pair{record, &camctl::Client::openRecord}}) {
    if (path.empty()) continue;
    const std::string why = (client.*open)(path);
    if (!why.empty()) return usageError(why);
  }

  const int connected = client.connect(host, login, password, run.timeout);
  if (camctl::stop::requested()) return camctl::endInterrupted(client);
  if (connected < 0) return client.status();
  if (!commandsGiven) return camctl::runInteractive(client, run);
  return camctl::runCommands(client, commands, run);
}
