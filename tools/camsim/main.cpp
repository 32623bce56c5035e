// camsim executable: serves the simulated camera on <address>:23, or several cameras on
// consecutive loopback addresses, until Ctrl-C or SIGTERM.
#include "camsim.h"
#include "command_line.h"
#include "replay.h"
#include "sim_socket.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

void printHelp(std::ostream& out) {
  out << "usage: camsim --password-file FILE [--listen IPV4] [--cameras N] [--name NAME]\n"
         "              [--login NAME] [--scenario NAME] [-v]\n"
         "       camsim --password-file FILE [--listen IPV4] [--login NAME] --replay RECORDING "
         "[-v]\n"
         "       camsim --help | --version\n"
         "\n"
         "Simulated camera: a telnet server on IPV4:23 (default 127.0.0.1) with a login,\n"
         "a shell and the app_main firmware app. Serves until Ctrl-C or SIGTERM; a second\n"
         "Ctrl-C or SIGTERM while it stops ends it at once (exit status 130 or 143).\n"
         "\n"
         "  --password-file FILE  required: the password is the first line of FILE\n"
         "  --listen IPV4         address to listen on; the port is always 23\n"
         "  --cameras N           serve N independent cameras (1 to 1024, default 1) on N\n"
         "                        consecutive loopback addresses from IPV4 (a 127.x.y.z\n"
         "                        address when N > 1, the last no later than\n"
         "                        127.255.255.254): --listen 127.0.1.1 --cameras 4 serves\n"
         "                        127.0.1.1 to 127.0.1.4; all with the same login,\n"
         "                        password and scenario\n"
         "  --name NAME           the camera's name, shown by app_main at start-up\n"
         "                        (\"camera name: NAME\") and by status (\"  name: NAME\");\n"
         "                        with N cameras they are NAME1 to NAMEN (default cam1 to\n"
         "                        camN; one camera has no name unless given one);\n"
         "                        1 to 64 printable ASCII characters\n"
         "  --login NAME          login name accepted (default root)\n"
         "  --scenario NAME       fault scenario (default healthy), see below\n"
         "  --replay RECORDING    play back a session recorded with camctl --record:\n"
         "                        the same login, then each line is answered with the\n"
         "                        recorded answer for it (\"Error 1: not in recording\"\n"
         "                        for a line never recorded); one camera, no --name\n"
         "  -v, --verbose         print what is received and sent (password masked),\n"
         "                        each line after the camera's address when N > 1\n"
         "  -h, --help            this text\n"
         "      --version         the version\n"
         "\n"
         "Options that take a value accept --opt VALUE and --opt=VALUE; -- ends the options.\n"
         "Exit status: 0 after serving until Ctrl-C or SIGTERM, 1 when camsim cannot serve\n"
         "(an address cannot be listened on, the recording cannot be read), 2 for usage\n"
         "errors.\n"
         "\n"
         "Each camera has a thread that accepts and one per open connection, with a stack of\n"
         "512 KiB; the soft limit on open files is raised to the hard one, as N cameras\n"
         "with a connection each take 3N descriptors (a listener, a connection, and one set\n"
         "aside for the next connection).\n"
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
  out << "\n" << camsim::net::privilegedPortAdvice() << "\n";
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
    {'h', "help", false},  {0, "version", false},      {'v', "verbose", false},
    {0, "listen", true},   {0, "cameras", true},       {0, "name", true},
    {0, "login", true},    {0, "password-file", true}, {0, "replay", true},
    {0, "scenario", true},
};

constexpr std::uint32_t kMaxCameras = 1024;
constexpr std::size_t kMaxNameLength = 64;
constexpr std::uint32_t kLastLoopback = 0x7FFFFFFE;  // 127.255.255.254
constexpr std::uint32_t kLoopbackNet = 0x7F000000;   // 127.0.0.0/8

// The address as a number; text is a dotted quad (net::isIpv4).
std::uint32_t ipv4Value(const std::string& text) {
  std::uint32_t value = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  for (int i = 0; i < 4; ++i) {
    unsigned part = 0;
    p = std::from_chars(p, end, part).ptr;
    if (p != end) ++p;  // the dot
    value = value << 8 | part;
  }
  return value;
}

std::string ipv4Text(std::uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
         std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

std::optional<std::uint32_t> cameraCount(const std::string& text) {
  std::uint32_t n = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || ptr != end || n < 1 || n > kMaxCameras) {
    return std::nullopt;
  }
  return n;
}

bool isPrintableName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// Checks that n cameras from first fit in the loopback range; the problem, or "".
std::string checkAddressRange(const std::string& first, std::uint32_t n) {
  if (n == 1) return {};
  const std::uint32_t start = ipv4Value(first);
  if ((start & 0xFF000000) != kLoopbackNet) {
    return "--cameras " + std::to_string(n) +
           " serves on consecutive loopback addresses: --listen must be a 127.x.y.z address, "
           "not '" +
           first + "'";
  }
  if (start > kLastLoopback) {
    return "--cameras " + std::to_string(n) + " from " + first +
           ": that is past 127.255.255.254, the last loopback address";
  }
  const std::uint64_t last = std::uint64_t{start} + n - 1;
  if (last > kLastLoopback) {
    const std::uint64_t room = kLastLoopback - start + 1;
    return "--cameras " + std::to_string(n) + " from " + first + " would need addresses up to " +
           ipv4Text(static_cast<std::uint32_t>(last)) +
           ", past 127.255.255.254 (the last loopback address); at most " + std::to_string(room) +
           " from there";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1";
  std::string login = "root";
  std::string passwordFile;
  std::string scenarioName = "healthy";
  std::string replayFile;
  std::string camerasText = "1";
  std::string cameraName;
  bool nameGiven = false;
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
    if (name == "cameras") camerasText = value;
    if (name == "name") {
      cameraName = value;
      nameGiven = true;
    }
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
  const std::optional<std::uint32_t> cameras = cameraCount(camerasText);
  if (!cameras) {
    return usageError("--cameras takes a number of cameras from 1 to " +
                      std::to_string(kMaxCameras) + ", not '" + camerasText + "'");
  }
  if (const std::string problem = checkAddressRange(listen, *cameras); !problem.empty()) {
    return usageError(problem);
  }
  if (nameGiven && !isPrintableName(cameraName)) {
    return usageError("--name takes 1 to " + std::to_string(kMaxNameLength) +
                      " printable ASCII characters, not '" + cameraName + "'");
  }
  if (!replayFile.empty() && (*cameras > 1 || nameGiven)) {
    return usageError(
        "--replay serves one camera that answers what was recorded: no --cameras or --name");
  }

  camsim::Scenario scenario;
  scenario.login = login;
  scenario.password = password;
  if (!camsim::applyNamedScenario(scenarioName, scenario)) {
    return usageError("unknown scenario '" + scenarioName + "'");
  }

  camsim::net::blockTerminationSignals();
  // A session's deepest call holds a 64 KiB receive buffer; 512 KiB leaves room to spare,
  // with the address sanitizer's larger frames too.
  camsim::net::setThreadStackSize(std::size_t{512} << 10);
  const std::size_t descriptors = camsim::net::raiseDescriptorLimit();
  // Per camera a listener, a connection, and the descriptor Linux sets aside for the
  // connection a waiting accept() will return; and some to spare.
  const std::size_t needed = 3 * std::size_t{*cameras} + 16;
  if (descriptors != 0 && descriptors < needed) {
    std::cerr << "camsim: warning: at most " << descriptors << " open files (ulimit -n); "
              << *cameras << " cameras with a connection each need about " << needed << "\n";
  }
  std::mutex logMutex;
  // -v: each camera's lines, after its address when there are several.
  const auto loggerFor = [&](const std::string& address) -> camsim::Logger {
    if (!verbose) return {};
    const std::string prefix = *cameras > 1 ? address + " " : std::string();
    return [&logMutex, password, prefix](const std::string& line) {
      const std::string shown = prefix + masked(line, password);
      const std::lock_guard<std::mutex> lock(logMutex);
      std::cerr << shown << "\n";
    };
  };
  if (!replayFile.empty()) {
    try {
      camsim::ReplayServer server(listen, recording::Recording::load(replayFile), login, password,
                                  loggerFor(listen));
      std::cerr << "camsim: listening on " << listen << ":23, replaying " << replayFile << "\n";
      camsim::net::waitForTerminationSignal();
      camsim::net::exitOnNextTerminationSignal();
      std::cerr << "camsim: stopping\n";
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  // Camera i (from 0) on the i-th address after --listen; named NAME<i+1> when there are
  // several, so that a host can tell their answers apart.
  const std::string prefix = nameGiven ? cameraName : std::string("cam");
  const auto nameOf = [&](std::uint32_t i) {
    if (*cameras == 1) return nameGiven ? cameraName : std::string();
    return prefix + std::to_string(i + 1);
  };
  const std::uint32_t first = ipv4Value(listen);
  try {
    std::vector<std::unique_ptr<camsim::Server>> servers;
    servers.reserve(*cameras);
    for (std::uint32_t i = 0; i < *cameras; ++i) {
      const std::string address = *cameras == 1 ? listen : ipv4Text(first + i);
      camsim::Scenario sc = scenario;
      sc.name = nameOf(i);
      servers.push_back(
          std::make_unique<camsim::Server>(address, sc, loggerFor(address), camsim::Keep::Nothing));
    }
    if (*cameras == 1) {
      std::cerr << "camsim: listening on " << listen << ":23, "
                << (nameGiven ? "camera name " + cameraName + ", " : std::string()) << "scenario "
                << scenarioName << "\n";
    } else {
      std::cerr << "camsim: listening on " << listen << ":23 to " << servers.back()->address()
                << ":23, " << *cameras << " cameras named " << nameOf(0) << " to "
                << nameOf(*cameras - 1) << ", scenario " << scenarioName << "\n";
    }
    camsim::net::waitForTerminationSignal();
    camsim::net::exitOnNextTerminationSignal();
    std::cerr << "camsim: stopping\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
