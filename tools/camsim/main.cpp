// camsim executable: serves the simulated camera on <address>:23 until
// Ctrl-C or SIGTERM.
#include "camsim.h"
#include "command_line.h"
#include "replay.h"
#include "sim_socket.h"

#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

void printHelp(std::ostream& out) {
  out << "usage: camsim --password-file FILE [--listen IPV4] [--login NAME] [--scenario NAME] "
         "[-v]\n"
         "       camsim --password-file FILE [--listen IPV4] [--login NAME] --replay RECORDING "
         "[-v]\n"
         "\n"
         "Simulated camera: a telnet server on IPV4:23 (default 127.0.0.1) with a login,\n"
         "a shell and the app_main firmware app. Serves until Ctrl-C or SIGTERM.\n"
         "\n"
         "  --password-file FILE  required: the password is the first line of FILE\n"
         "  --listen IPV4         address to listen on; the port is always 23\n"
         "  --login NAME          login name accepted (default root)\n"
         "  --scenario NAME       fault scenario (default healthy), see below\n"
         "  --replay RECORDING    play back a session recorded with camctl --record:\n"
         "                        the same login, then each line is answered with the\n"
         "                        recorded answer for it (\"Error 1: not in recording\"\n"
         "                        for a line never recorded)\n"
         "  -v, --verbose         print what is received and sent (password masked)\n"
         "  -h, --help            this text\n"
         "      --version         the version\n"
         "\n"
         "Options that take a value accept --opt VALUE and --opt=VALUE; -- ends the options.\n"
         "Exit status: 0 after serving until Ctrl-C or SIGTERM, 1 when camsim cannot serve\n"
         "(the address cannot be listened on, the recording cannot be read), 2 for usage\n"
         "errors.\n"
         "\n"
         "Shell: app_main starts the app, exit logs out.\n"
         "app_main commands:\n";
  for (const char c : camsim::appCommandHelp()) {
    if (c != '\r') out << c;
  }
  out << "\nScenarios:\n";
  for (const auto& s : camsim::namedScenarios()) {
    std::string name = s.name;
    name.resize(std::max<std::size_t>(name.size(), 24), ' ');
    out << "  " << name << s.description << "\n";
  }
  out << "\nPort 23 is privileged: run as root, or grant the program the right to bind it\n"
         "(sudo setcap cap_net_bind_service=+ep camsim) or lower the limit\n"
         "(sudo sysctl net.ipv4.ip_unprivileged_port_start=23).\n";
}

// Exit status 2: the command line is wrong; 1: camsim could not serve.
int usageError(const std::string& message) {
  std::cerr << "camsim: " << message << "\n(see camsim --help)\n";
  return 2;
}

std::string masked(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos)) {
    text.replace(pos, secret.size(), "******");
  }
  return text;
}

const std::vector<tools::KnownOption> kOptions = {
    {'h', "help", false}, {0, "version", false}, {'v', "verbose", false},
    {0, "listen", true},  {0, "login", true},    {0, "password-file", true},
    {0, "replay", true},  {0, "scenario", true},
};

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1";
  std::string login = "root";
  std::string passwordFile;
  std::string scenarioName = "healthy";
  std::string replayFile;
  bool verbose = false;

  const tools::ParsedCommandLine parsed =
      tools::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), kOptions);
  if (!parsed.error.empty()) return usageError(parsed.error);
  if (!parsed.operands.empty())
    return usageError("unexpected argument '" + parsed.operands.front() + "'");
  for (const auto& [name, value] : parsed.options) {
    if (name == "help") {
      printHelp(std::cout);
      return 0;
    }
    if (name == "version") {
      std::cout << tools::versionLine("camsim") << "\n";
      return 0;
    }
    if (name == "verbose") verbose = true;
    if (name == "listen") listen = value;
    if (name == "login") login = value;
    if (name == "password-file") passwordFile = value;
    if (name == "replay") replayFile = value;
    if (name == "scenario") scenarioName = value;
  }

  if (passwordFile.empty()) {
    return usageError(
        "--password-file FILE is required; camsim has no built-in password "
        "(the first line of FILE is the password)");
  }
  std::ifstream in(passwordFile, std::ios::binary);
  std::string password;
  if (!in || !std::getline(in, password)) {
    return usageError("cannot read the password from '" + passwordFile + "'");
  }
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) {
    password.pop_back();
  }
  if (password.empty()) return usageError("the first line of '" + passwordFile + "' is empty");
  if (!camsim::net::isIpv4(listen)) return usageError("'" + listen + "' is not an IPv4 address");

  camsim::Scenario scenario;
  scenario.login = login;
  scenario.password = password;
  if (!camsim::applyNamedScenario(scenarioName, scenario)) {
    return usageError("unknown scenario '" + scenarioName + "'");
  }

  camsim::net::blockTerminationSignals();
  std::mutex logMutex;
  camsim::Logger logger;
  if (verbose) {
    logger = [&logMutex, password](const std::string& line) {
      const std::lock_guard<std::mutex> lock(logMutex);
      std::cerr << masked(line, password) << "\n";
    };
  }
  if (!replayFile.empty()) {
    try {
      camsim::ReplayServer server(listen, recording::Recording::load(replayFile), login, password,
                                  logger);
      std::cerr << "camsim: listening on " << listen << ":23, replaying " << replayFile << "\n";
      camsim::net::waitForTerminationSignal();
      std::cerr << "camsim: stopping\n";
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  try {
    camsim::Server server(listen, scenario, logger);
    std::cerr << "camsim: listening on " << listen << ":23, scenario " << scenarioName << "\n";
    camsim::net::waitForTerminationSignal();
    std::cerr << "camsim: stopping\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
