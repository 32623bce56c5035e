// camsim's server: lifetime, recording per connection, binding, addresses,
// named scenarios, hostile input, the executable.
#include "support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#  include <csignal>
#  include <fcntl.h>
#  include <poll.h>
#  include <spawn.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

using namespace camsim_test;
using camsim::Phase;
using camsim::Scenario;
using camsim::Server;
using std::chrono::milliseconds;

struct StuckCase {
  const char* name;
  void (*setup)(Scenario&);
  const char* command;  // sent to app_main, then the client stops reading
  // Where set, the client reads up to this text before camsim is destroyed: the end of what
  // camsim sends, so that camsim then waits in its receive, or (sendsOn) the start of a send
  // too large for the socket buffers, so that camsim is blocked in it.
  const char* readUntil = nullptr;
  bool sendsOn = false;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class DestructorWithClient : public testing::TestWithParam<StuckCase> {};

TEST_P(DestructorWithClient, ReturnsPromptly) {
  Scenario sc = baseScenario();
  GetParam().setup(sc);
  auto sim = std::make_unique<Server>(testAddress(), sc);
  RawClient c(sim->address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  c.line(GetParam().command);
  ASSERT_TRUE(sim->waitForLines(4, kWait));
  if (GetParam().readUntil != nullptr) {
    ASSERT_TRUE(c.waitFor(GetParam().readUntil));
    if (GetParam().sendsOn) {
      std::this_thread::sleep_for(milliseconds(200));  // camsim fills the buffers
    } else {
      EXPECT_EQ(c.readFor(milliseconds(100)), "");
    }
  }
  // Each case would otherwise keep camsim busy for a minute or more, or for as long as the
  // client keeps the connection open: then only the client's close ends the wait.
  auto destroyed = std::async(std::launch::async, [&sim] { sim.reset(); });
  const bool returned = destroyed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "camsim's destructor still waits for its connection";
  if (!returned) c.close();
  destroyed.wait();
  if (returned) {
    EXPECT_TRUE(c.waitForEof(std::chrono::seconds(30)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Server, DestructorWithClient,
    testing::Values(StuckCase{.name = "Idle",
                              .setup = [](Scenario&) {},
                              .command = "status",
                              .readUntil = "OK> "},
                    StuckCase{.name = "LongAcquisition",
                              .setup = [](Scenario& s) { s.acqDelay = std::chrono::minutes(2); },
                              .command = "acq"},
                    StuckCase{.name = "Silent",
                              .setup = [](Scenario& s) { s.silentAt = Phase::Command; },
                              .command = "status",
                              .readUntil = "status\r\n"},  // the echo
                    StuckCase{.name = "LongDelay",
                              .setup =
                                  [](Scenario& s) {
                                    s.delayAt = Phase::Command;
                                    s.delay = std::chrono::minutes(2);
                                  },
                              .command = "status"},
                    StuckCase{.name = "SlowDrip",
                              .setup =
                                  [](Scenario& s) {
                                    s.dripAt = Phase::Command;
                                    s.dripPause = std::chrono::seconds(1);
                                  },
                              .command = "help"},
                    // 16 MB (more than the socket buffers hold) the client never reads: camsim is
                    // blocked in send().
                    StuckCase{.name = "BlockedInSend",
                              .setup = [](Scenario&) {},
                              .command = "flood 16000000",
                              .readUntil = "filler text",
                              .sendsOn = true}),
    [](const testing::TestParamInfo<StuckCase>& info) { return std::string(info.param.name); });

TEST(Server, ConnectionsAreRecordedSeparately) {
  Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  EXPECT_EQ(sim.connectionCount(), 0u);
  EXPECT_EQ(sim.lines(), std::vector<std::string>{});
  EXPECT_FALSE(sim.closed());
  {
    RawClient c(sim.address());
    ASSERT_TRUE(c.waitFor("login: "));
    c.line("first");
    ASSERT_TRUE(sim.waitForLines(1, kWait, 0));
  }
  ASSERT_TRUE(sim.waitForClose(0, kWait));
  EXPECT_TRUE(sim.clientClosedFirst(0));

  sc.appMissing = true;
  sim.setScenario(sc);
  RawClient c(sim.address());
  ASSERT_TRUE(sim.waitForConnections(2, kWait));
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  c.line("app_main");
  EXPECT_TRUE(c.waitFor("sh: app_main: not found"));
  EXPECT_EQ(sim.connectionCount(), 2u);
  EXPECT_EQ(sim.lines(0), std::vector<std::string>{"first"});
  EXPECT_EQ(sim.lines(1), sim.lines());
  ASSERT_TRUE(sim.waitForLines(3, kWait, 1));
  EXPECT_EQ(sim.lines(1), (std::vector<std::string>{"root", sc.password, "app_main"}));
  EXPECT_EQ(sim.received(0).find(sc.password), std::string::npos);
  EXPECT_FALSE(sim.closed(1));
  EXPECT_FALSE(sim.waitForClose(1, milliseconds(100)));
  EXPECT_FALSE(sim.waitForClose(7, milliseconds(10)));
  EXPECT_FALSE(sim.waitForLines(100, milliseconds(10), 1));
}

TEST(Server, SetScenarioLeavesOpenConnectionsAlone) {
  Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_TRUE(c.waitFor("login: "));
  ASSERT_TRUE(sim.waitForConnections(1, kWait));
  Scenario other = sc;
  other.closeAt = Phase::Password;
  sim.setScenario(other);
  c.line(sc.login);
  EXPECT_TRUE(c.waitFor("Password: "));
}

TEST(Server, BindFailureExplainsPrivilegedPort) {
  // 192.0.2.1 (TEST-NET-1) is not an address of this host.
  try {
    Server sim("192.0.2.1", baseScenario());
    FAIL() << "bind should fail";
  } catch (const std::runtime_error& e) {
    const std::string msg = e.what();
    // The fixes of the platform the program runs on (Windows: none needed but under Wine).
#ifdef _WIN32
    const char* const parts[] = {"192.0.2.1:23", "firewall", "Under Wine",
                                 "net.ipv4.ip_unprivileged_port_start=23", "root"};
#else
    const char* const parts[] = {"192.0.2.1:23", "CAP_NET_BIND_SERVICE",
                                 "setcap cap_net_bind_service=+ep",
                                 "net.ipv4.ip_unprivileged_port_start=23", "root"};
#endif
    for (const char* part : parts) {
      EXPECT_NE(msg.find(part), std::string::npos) << part << " missing in: " << msg;
    }
  }
}

TEST(Server, SecondServerOnSameAddressFails) {
  Server sim(testAddress(), baseScenario());
  EXPECT_THROW(Server(testAddress(), baseScenario()), std::runtime_error);
  EXPECT_THROW(Server("not-an-address", baseScenario()), std::runtime_error);
}

TEST(Server, LoopbackAddressesAreDeterministicAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "Suite.Test" + std::to_string(i);
    const std::string a = camsim::loopbackAddressFor(name);
    EXPECT_EQ(a, camsim::loopbackAddressFor(name));
    seen.insert(a);
    unsigned x = 0, y = 0, z = 0;
    char tail = 0;
    ASSERT_EQ(std::sscanf(a.c_str(), "127.%u.%u.%u%c", &x, &y, &z, &tail), 3) << a;
    for (const unsigned v : {x, y, z}) {
      EXPECT_GE(v, 1u) << a;
      EXPECT_LE(v, 254u) << a;
    }
  }
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_NE(camsim::loopbackAddressFor(""), "127.0.0.1");
}

// Every named scenario serves a client that logs in and leaves, without
// crashing or hanging camsim, whatever the client manages to see.
TEST(Server, NamedScenariosAllServe) {
  std::set<std::string> names;
  for (const auto& named : camsim::namedScenarios()) {
    EXPECT_TRUE(names.insert(named.name).second) << "duplicate " << named.name;
    EXPECT_FALSE(named.description.empty()) << named.name;
    Scenario sc = baseScenario();
    ASSERT_TRUE(camsim::applyNamedScenario(named.name, sc));
    EXPECT_EQ(sc.password, baseScenario().password) << named.name;
    Server sim(camsim::loopbackAddressFor(testAddress() + named.name), sc);
    RawClient c(sim.address());
    if (c.waitFor("login: ", milliseconds(300))) {
      c.line(sc.login);
      if (c.waitFor("Password: ", milliseconds(300))) {
        c.line(sc.password);
        if (c.waitFor("~ # ", milliseconds(300))) c.send("app_main\rstatus\rbye\rexit\r\r");
      }
    }
    c.readFor(milliseconds(50));
  }
  for (const char* expected :
       {"healthy", "split-prompt", "drip", "nul", "iac", "silent-login", "close-login",
        "flood-command", "keep-open", "app-missing", "refuse-password"}) {
    EXPECT_EQ(names.count(expected), 1u) << expected;
  }
  Scenario sc;
  EXPECT_FALSE(camsim::applyNamedScenario("no-such-scenario", sc));
}

// Random bytes, heavy in telnet commands, on several connections; camsim
// must survive and keep serving.
TEST(Server, SurvivesGarbage) {
  Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  std::mt19937 rng(12345);
  const std::string special = std::string("\xFF\xFA\xF0\xFB\xFC\xFD\xFE\x18\x01\x03\r\n\0", 13);
  for (int conn = 0; conn < 8; ++conn) {
    RawClient c(sim.address(), conn % 2 == 0);
    std::string junk;
    for (int i = 0; i < 20000; ++i) {
      junk += rng() % 2 == 0 ? special[rng() % special.size()] : static_cast<char>(rng() % 256);
    }
    if (conn == 7) junk += "\xFF\xFA\x18";  // leave in a sub-negotiation
    c.send(junk);
    c.readFor(milliseconds(50));
  }
  ASSERT_TRUE(sim.waitForClose(7, kWait));
  const auto errors = sim.protocolErrors(7);
  EXPECT_FALSE(errors.empty());
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
}

TEST(Server, OverlongLineIsCutNotFatal) {
  Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address(), true);
  ASSERT_TRUE(c.waitFor("login: "));
  c.send(std::string(200000, 'a') + "\r");
  ASSERT_TRUE(c.waitFor("Password: "));
  ASSERT_TRUE(sim.waitForLines(1, kWait));
  EXPECT_EQ(sim.lines().front().size(), 65536u);
  ASSERT_FALSE(sim.protocolErrors().empty());
  EXPECT_NE(sim.protocolErrors().front().find("line longer"), std::string::npos);
}

// Keep::Nothing: serves connection after connection, open ones among finished ones, and
// counts them; the recording accessors answer nothing.
TEST(Server, KeepNothingServesWithoutRecording) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc, {}, camsim::Keep::Nothing);
  for (int i = 0; i < 3; ++i) {
    RawClient c(sim.address());
    ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
    c.line("status");
    EXPECT_TRUE(c.waitFor("OK> "));
  }
  // A connection left open while the next ones are accepted is still served.
  RawClient open(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(open, sc));
  for (int i = 0; i < 2; ++i) {
    RawClient c(sim.address());
    ASSERT_TRUE(c.waitFor("login: "));
  }
  open.line("app_main");
  EXPECT_TRUE(open.waitFor("OK> "));
  EXPECT_TRUE(sim.waitForConnections(6, kWait));
  EXPECT_EQ(sim.connectionCount(), 6u);
  for (const std::size_t i : {std::size_t{0}, std::size_t{3}, Server::kLast}) {
    EXPECT_EQ(sim.sent(i), "") << i;
    EXPECT_EQ(sim.received(i), "") << i;
    EXPECT_EQ(sim.lines(i), std::vector<std::string>{}) << i;
    EXPECT_EQ(sim.observations(i), std::vector<std::string>{}) << i;
  }
}

#ifdef CAMSIM_EXE
std::string runCamsim(const std::string& args, int& code) {
  const std::string out = testing::TempDir() + "camsim_out_" +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  code = camsim::net::exitCodeOf(
      std::system(("\"" CAMSIM_EXE "\" " + args + " > \"" + out + "\" 2>&1").c_str()));
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Executable, HelpListsScenariosAndCommands) {
  int code = -1;
  const std::string help = runCamsim("--help", code);
  EXPECT_EQ(code, 0);
  for (const auto& named : camsim::namedScenarios()) {
    EXPECT_NE(help.find("  " + named.name + " "), std::string::npos) << named.name;
  }
  for (const char* cmd : {"status", "err N", "warn N", "warnings K", "eng", "fact", "normal",
                          "sigterm", "rc bye", "flood N", "acq", "echo TEXT"}) {
    EXPECT_NE(help.find(cmd), std::string::npos) << cmd;
  }
  for (const char* option : {"--password-file FILE", "--cameras N", "--name NAME"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The advice for port 23 is the platform's own: no setcap outside Linux.
  std::istringstream advice(camsim::net::privilegedPortAdvice());
  for (std::string line; std::getline(advice, line);) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
#  ifdef _WIN32
  EXPECT_EQ(help.find("setcap"), std::string::npos) << help;
#  endif
}

// Exit status 2 for a malformed command line, 1 when camsim cannot serve, 0 for --help
// and --version; options take their value as --opt VALUE or --opt=VALUE; -- ends them.
TEST(Executable, ExitStatusAndMessageForEachCommandLine) {
  const std::string pw = testing::TempDir() + "camsim_pw.txt";
  std::ofstream(pw) << "secret\n";
  const std::string pwArg = "\"" + pw + "\"";
  const struct {
    std::string args;
    int code;
    std::string said;
  } cases[] = {
      {"--listen 127.0.0.1", 2, "--password-file FILE is required"},
      {"--listen 192.0.2.1 --password-file " + pwArg, 1, "ip_unprivileged_port_start"},
      {"--listen=192.0.2.1 --password-file=" + pwArg, 1, "cannot listen on 192.0.2.1:23"},
      {"-v --password-file " + pwArg + " --listen=192.0.2.1", 1,
       firstLine(camsim::net::privilegedPortAdvice())},
      {"--scenario bogus --password-file " + pwArg, 2, "unknown scenario 'bogus'"},
      {"--scenario=bogus --password-file=" + pwArg, 2, "unknown scenario 'bogus'"},
      {"--scenario= --password-file=" + pwArg, 2, "unknown scenario ''"},
      {"--password-file " + pwArg + " --listen 127.0.0.1 --replay /nonexistent/r.rec", 1,
       "/nonexistent/r.rec"},
      {"--password-file " + pwArg + " -- --help", 2, "unexpected argument '--help'"},
      {"--password-file " + pwArg + " extra", 2, "unexpected argument 'extra'"},
      {"--listen", 2, "option '--listen' needs a value"},
      {"--bogus --help", 2, "unknown option '--bogus'"},
      {"-x", 2, "unknown option '-x'"},
      {"--version=1", 2, "option '--version' takes no value"},
      {"--version", 0, "camsim (camera_control) " CAMERA_TOOLS_VERSION "\n"},
      {"--help", 0, "--password-file FILE"},
      {"--cameras 0 --password-file " + pwArg, 2,
       "--cameras takes a number of cameras from 1 to 1024, not '0'"},
      {"--cameras=1025 --password-file " + pwArg, 2, "not '1025'"},
      {"--cameras 3x --password-file " + pwArg, 2, "not '3x'"},
      {"--cameras -2 --password-file " + pwArg, 2, "not '-2'"},
      {"--cameras= --password-file " + pwArg, 2, "not ''"},
      {"--listen 127.255.255.253 --cameras 3 --password-file " + pwArg, 2,
       "would need addresses up to 127.255.255.255, past 127.255.255.254 (the last "
       "loopback address); at most 2 from there"},
      {"--listen 127.255.255.200 --cameras 1024 --password-file " + pwArg, 2, "up to 128.0.3.199"},
      {"--listen 127.255.255.255 --cameras 2 --password-file " + pwArg, 2,
       "that is past 127.255.255.254"},
      {"--listen 192.0.2.1 --cameras 2 --password-file " + pwArg, 2,
       "--listen must be a 127.x.y.z address, not '192.0.2.1'"},
      {"--name= --password-file " + pwArg, 2,
       "--name takes 1 to 64 printable ASCII characters, not ''"},
      {"--name " + std::string(65, 'n') + " --password-file " + pwArg, 2, "--name takes 1 to 64"},
      {"--replay r.rec --cameras 2 --password-file " + pwArg, 2, "--replay serves one camera"},
      {"--replay r.rec --name x --password-file " + pwArg, 2, "no --cameras or --name"},
  };
  for (const auto& c : cases) {
    int code = -1;
    const std::string out = runCamsim(c.args, code);
    EXPECT_EQ(code, c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.args << "\n" << out;
  }
}
#endif

#if defined(CAMSIM_EXE) && !defined(_WIN32)
// The address k after a dotted quad: the next cameras of camsim --cameras.
std::string addressAfter(const std::string& ipv4, unsigned k) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(std::sscanf(ipv4.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << ipv4;
  const std::uint32_t v = (a << 24 | b << 16 | c << 8 | d) + k;
  return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
         std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

// The executable serving in the background, its output in a file (or on outputFd where one
// is given); killed if the test ends before it has stopped.
class RunningCamsim {
 public:
  explicit RunningCamsim(const std::vector<std::string>& args, int outputFd = -1)
      : out_(testing::TempDir() + "camsim_run_" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
             std::to_string(++runs_) + ".txt") {
    std::vector<std::string> all{CAMSIM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
      posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, CAMSIM_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningCamsim() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  RunningCamsim(const RunningCamsim&) = delete;
  RunningCamsim& operator=(const RunningCamsim&) = delete;

  std::string output() const {
    std::ifstream in(out_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Until the output holds text; false if camsim exited first or time ran out.
  bool waitForOutput(const std::string& text, milliseconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (output().find(text) != std::string::npos) return true;
      if (!running() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  // Its exit status once it has exited (within timeout), or -1.
  int waitForExit(milliseconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    return code_;
  }

  // SIGTERM, then its exit status.
  int stop() {
    if (running()) kill(pid_, SIGTERM);
    return waitForExit();
  }

  void signal(int sig) {
    if (running()) kill(pid_, sig);
  }

  // Until no signal sent to the process waits to be taken by one of its threads (Linux's
  // ShdPnd); false if time ran out.
  bool waitUntilSignalTaken(milliseconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (!running()) return true;  // none waits in a process that has ended
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("ShdPnd:", 0) == 0 && std::stoull(line.substr(7), nullptr, 16) == 0) {
          return true;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = 0;
    code_ = camsim::net::exitCodeOf(status);
    return false;
  }

 private:
  static inline int runs_ = 0;
  std::string out_;
  pid_t pid_ = 0;
  int code_ = -1;
};

struct CamerasCase {
  const char* label;
  std::vector<std::string> args;   // besides --listen and --password-file
  std::vector<std::string> names;  // one per camera, "" for none
};

// Each camera on its own address, with its own name in app_main's start-up text and in
// status; -v lines after the camera's address when there are several.
TEST(Executable, ServesEachCameraOnItsAddressWithItsName) {
  const std::string pw = testing::TempDir() + "camsim_pw_cameras.txt";
  std::ofstream(pw) << "secret\n";
  Scenario sc = baseScenario();
  sc.password = "secret";
  const CamerasCase cases[] = {
      {"three", {"--cameras", "3", "-v"}, {"cam1", "cam2", "cam3"}},
      {"prefix", {"--cameras=2", "--name=gate", "-v"}, {"gate1", "gate2"}},
      {"one named", {"--name", "solo cam", "-v"}, {"solo cam"}},
      {"one", {"-v"}, {""}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    const std::string first = camsim::loopbackAddressFor(testAddress() + tc.label);
    std::vector<std::string> args{"--listen", first, "--password-file", pw};
    args.insert(args.end(), tc.args.begin(), tc.args.end());
    RunningCamsim camsim(args);
    const std::string last = addressAfter(first, static_cast<unsigned>(tc.names.size() - 1));
    ASSERT_TRUE(camsim.waitForOutput("camsim: listening on " + first + ":23")) << camsim.output();
    for (std::size_t i = 0; i < tc.names.size(); ++i) {
      const std::string& name = tc.names[i];
      RawClient c(addressAfter(first, static_cast<unsigned>(i)));
      ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
      c.line("app_main");
      const auto start = c.waitFor("OK> ");
      ASSERT_TRUE(start);
      c.line("status");
      const auto status = c.waitFor("OK> ");
      ASSERT_TRUE(status);
      if (name.empty()) {
        EXPECT_EQ(status->find("name:"), std::string::npos) << *status;
      } else {
        EXPECT_NE(start->find("\r\ncamera name: " + name + "\r\n"), std::string::npos) << *start;
        EXPECT_NE(status->find("\r\n  name: " + name + "\r\n"), std::string::npos) << *status;
      }
    }
    // The last camera's status has been logged once its answer has arrived.
    const std::string lastLogged =
        (tc.names.size() > 1 ? last + " " : std::string()) + "[0] recv line: status";
    EXPECT_TRUE(camsim.waitForOutput(lastLogged)) << camsim.output();
    EXPECT_EQ(camsim.stop(), 0);
    const std::string out = camsim.output();
    if (tc.names.size() > 1) {
      EXPECT_NE(out.find("listening on " + first + ":23 to " + last + ":23, " +
                         std::to_string(tc.names.size()) + " cameras named " + tc.names.front() +
                         " to " + tc.names.back()),
                std::string::npos)
          << out;
    }
    // Every line -v printed names the camera it is about when there are several.
    std::istringstream lines(out);
    std::set<std::string> prefixes;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("camsim: ", 0) == 0) continue;
      const auto bracket = line.find('[');
      ASSERT_NE(bracket, std::string::npos) << line;
      prefixes.insert(line.substr(0, bracket));
    }
    std::set<std::string> expected;
    for (std::size_t i = 0; i < tc.names.size(); ++i) {
      expected.insert(tc.names.size() > 1 ? addressAfter(first, static_cast<unsigned>(i)) + " "
                                          : std::string());
    }
    EXPECT_EQ(prefixes, expected) << out;
  }
}

// A pipe whose ends are closed with it.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // What arrives until it holds text and a line end after it; "" if time ran out first.
  std::string readUntil(const std::string& text, milliseconds timeout = kWait) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string seen;
    for (;;) {
      const auto at = seen.find(text);
      if (at != std::string::npos && seen.find('\n', at) != std::string::npos) return seen;
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{read, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(read, chunk, sizeof chunk);
      if (n <= 0) return {};
      seen.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Writes until not one more byte fits, through a writer of its own that does not block
  // (O_NONBLOCK on the end camsim holds would make camsim's writes fail instead of wait).
  bool fill() const {
    const int filler =
        open(("/proc/self/fd/" + std::to_string(write)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) return false;
    const std::string page(4096, 'x');
    while (::write(filler, page.data(), page.size()) > 0) {
    }
    while (::write(filler, "x", 1) > 0) {
    }
    close(filler);
    return true;
  }
};

struct SecondSignalCase {
  const char* label;
  std::vector<std::string> args;  // besides --listen and --password-file
  int first;
  int second;
  int code;  // 128 and the second signal's number
};

// A second Ctrl-C or SIGTERM while camsim stops ends it at once, whatever the stop waits for.
// Here the stop would wait for ever: camsim's standard error is a pipe nobody reads (camsim -v
// into a pager at rest), full when the first signal comes, so that its "camsim: stopping" line
// cannot go out.
TEST(Executable, SecondSignalWhileStoppingEndsAtOnce) {
  const std::string pw = testing::TempDir() + "camsim_pw_second_signal.txt";
  std::ofstream(pw) << "secret\n";
  const std::string rec = testing::TempDir() + "camsim_second_signal.rec";
  std::ofstream(rec) << "camctl-recording 1\n";
  const SecondSignalCase cases[] = {
      {"Ctrl-C twice", {}, SIGINT, SIGINT, 130},
      {"SIGTERM twice", {}, SIGTERM, SIGTERM, 143},
      {"Ctrl-C then SIGTERM", {"--cameras", "3"}, SIGINT, SIGTERM, 143},
      {"replaying, SIGTERM twice", {"--replay", rec}, SIGTERM, SIGTERM, 143},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    const Pipe output;
    ASSERT_GE(output.read, 0);
    std::vector<std::string> args{"--listen", camsim::loopbackAddressFor(testAddress() + tc.label),
                                  "--password-file", pw};
    args.insert(args.end(), tc.args.begin(), tc.args.end());
    RunningCamsim camsim(args, output.write);
    const std::string started = output.readUntil("camsim: listening on ");
    ASSERT_NE(started, "") << "camsim did not start";
    ASSERT_TRUE(output.fill());
    camsim.signal(tc.first);
    ASSERT_TRUE(camsim.waitUntilSignalTaken()) << started;
    // The first signal only starts the stop, which the full pipe holds up.
    EXPECT_EQ(camsim.waitForExit(milliseconds(300)), -1) << "camsim ended at the first signal";
    ASSERT_TRUE(camsim.running());
    camsim.signal(tc.second);
    // At once: within a few seconds, however loaded the machine; without the second signal's
    // exit camsim would wait for the pipe for ever.
    EXPECT_EQ(camsim.waitForExit(std::chrono::seconds(5)), tc.code);
  }
}

// An address of the range camsim cannot listen on: exit status 1, naming it; the cameras
// already serving stop.
TEST(Executable, AddressInUseStopsWithItsName) {
  const std::string pw = testing::TempDir() + "camsim_pw_in_use.txt";
  std::ofstream(pw) << "secret\n";
  const std::string first = testAddress();
  const Server taken(addressAfter(first, 1), baseScenario());
  RunningCamsim camsim({"--listen", first, "--cameras", "3", "--password-file", pw});
  EXPECT_EQ(camsim.waitForExit(), 1) << camsim.output();
  EXPECT_NE(camsim.output().find("cannot listen on " + addressAfter(first, 1) + ":23"),
            std::string::npos)
      << camsim.output();
  EXPECT_EQ(camsim.output().find("listening on"), std::string::npos) << camsim.output();
  EXPECT_NO_THROW(Server(first, baseScenario())) << "the first address is still bound";
}
#endif

}  // namespace
