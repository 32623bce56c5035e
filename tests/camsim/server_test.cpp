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
    for (const char* part :
         {"192.0.2.1:23", "CAP_NET_BIND_SERVICE", "setcap cap_net_bind_service=+ep",
          "net.ipv4.ip_unprivileged_port_start=23", "root"}) {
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
  EXPECT_NE(help.find("--password-file"), std::string::npos);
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
      {.args = "--listen 127.0.0.1", .code = 2, .said = "--password-file FILE is required"},
      {.args = "--listen 192.0.2.1 --password-file " + pwArg,
       .code = 1,
       .said = "ip_unprivileged_port_start"},
      {.args = "--listen=192.0.2.1 --password-file=" + pwArg,
       .code = 1,
       .said = "cannot listen on 192.0.2.1:23"},
      {.args = "-v --password-file " + pwArg + " --listen=192.0.2.1", .code = 1, .said = "setcap"},
      {.args = "--scenario bogus --password-file " + pwArg,
       .code = 2,
       .said = "unknown scenario 'bogus'"},
      {.args = "--scenario=bogus --password-file=" + pwArg,
       .code = 2,
       .said = "unknown scenario 'bogus'"},
      {.args = "--scenario= --password-file=" + pwArg, .code = 2, .said = "unknown scenario ''"},
      {.args = "--password-file " + pwArg + " --listen 127.0.0.1 --replay /nonexistent/r.rec",
       .code = 1,
       .said = "/nonexistent/r.rec"},
      {.args = "--password-file " + pwArg + " -- --help",
       .code = 2,
       .said = "unexpected argument '--help'"},
      {.args = "--password-file " + pwArg + " extra",
       .code = 2,
       .said = "unexpected argument 'extra'"},
      {.args = "--listen", .code = 2, .said = "option '--listen' needs a value"},
      {.args = "--bogus --help", .code = 2, .said = "unknown option '--bogus'"},
      {.args = "-x", .code = 2, .said = "unknown option '-x'"},
      {.args = "--version=1", .code = 2, .said = "option '--version' takes no value"},
      {.args = "--version",
       .code = 0,
       .said = "camsim (camera_control) " CAMERA_TOOLS_VERSION "\n"},
      {.args = "--help", .code = 0, .said = "--password-file FILE"},
  };
  for (const auto& c : cases) {
    int code = -1;
    const std::string out = runCamsim(c.args, code);
    EXPECT_EQ(code, c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.args << "\n" << out;
  }
}
#endif

}  // namespace
