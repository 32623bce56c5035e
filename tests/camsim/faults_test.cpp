// camsim's fault knobs, each checked on the wire.
#include "support.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace camsim_test;
using camsim::Phase;
using camsim::Scenario;
using camsim::Server;
using std::chrono::milliseconds;

// Drives the client to the point where camsim answers in phase p.
void reach(RawClient& c, Phase p, const Scenario& sc, const std::string& command = "status") {
  switch (p) {
    case Phase::Negotiation:
    case Phase::Login: return;
    case Phase::Password:
      ASSERT_TRUE(c.waitFor("login: "));
      c.line(sc.login);
      return;
    case Phase::Shell:
      ASSERT_TRUE(c.waitFor("login: "));
      c.line(sc.login);
      ASSERT_TRUE(c.waitFor("Password: "));
      c.line(sc.password);
      return;
    case Phase::AppStart:
      ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
      c.line("app_main");
      return;
    case Phase::Command:
      ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
      c.line(command);
      return;
    case Phase::Bye:
      ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
      c.line("bye");
      return;
    case Phase::Exit:
      ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
      c.line("exit");
      return;
    default: FAIL() << "no such phase";
  }
}

// Text that ends camsim's answer in phase p.
std::string endOf(Phase p) {
  switch (p) {
    case Phase::Negotiation: return "simulator\r\n";
    case Phase::Login: return "login: ";
    case Phase::Password: return "Password: ";
    case Phase::Shell: return "~ # ";
    case Phase::AppStart:
    case Phase::Command: return "OK> ";
    case Phase::Bye: return "~ # ";
    case Phase::Exit: return "logout\r\n";
    default: return "?";
  }
}

// Lines the client has sent when camsim answers in phase p (as reach() drives it).
std::size_t linesBefore(Phase p) {
  switch (p) {
    case Phase::Password: return 1;
    case Phase::Shell: return 2;
    case Phase::AppStart: return 3;
    case Phase::Command:
    case Phase::Bye: return 4;
    case Phase::Exit: return 3;
    default: return 0;
  }
}

}  // namespace

namespace camsim {
void PrintTo(Phase p, std::ostream* os) { *os << phaseName(p); }
}  // namespace camsim

namespace {

std::string phaseParamName(const testing::TestParamInfo<Phase>& info) {
  std::string n(camsim::phaseName(info.param));
  n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
  return n;
}

const auto kAllPhases =
    testing::Values(Phase::Negotiation, Phase::Login, Phase::Password, Phase::Shell,
                    Phase::AppStart, Phase::Command, Phase::Bye, Phase::Exit);

class SilentAt : public testing::TestWithParam<Phase> {};

TEST_P(SilentAt, SendsNothingMoreButKeepsReading) {
  Scenario sc = baseScenario();
  sc.silentAt = GetParam();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(reach(c, GetParam(), sc));
  EXPECT_FALSE(c.waitFor(endOf(GetParam()), milliseconds(500)));
  if (GetParam() == Phase::Negotiation) {
    EXPECT_EQ(c.raw(), "");
  }
  const std::size_t before = c.raw().size();
  const std::size_t lines = linesBefore(GetParam());
  ASSERT_TRUE(sim.waitForLines(lines, kWait));
  c.line("probe");
  ASSERT_TRUE(sim.waitForLines(lines + 1, kWait));
  EXPECT_EQ(sim.lines(0).back(), "probe");
  EXPECT_EQ(c.readFor(milliseconds(200)), "");
  EXPECT_EQ(c.raw().size(), before);
  EXPECT_FALSE(c.eof());
  EXPECT_FALSE(sim.closed(0));
  const auto obs = sim.observations(0);
  EXPECT_NE(std::find(obs.begin(), obs.end(), "silent"), obs.end());
}

INSTANTIATE_TEST_SUITE_P(Faults, SilentAt, kAllPhases, phaseParamName);

class CloseAt : public testing::TestWithParam<Phase> {};

TEST_P(CloseAt, ClosesInsteadOfAnswering) {
  Scenario sc = baseScenario();
  sc.closeAt = GetParam();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(reach(c, GetParam(), sc));
  EXPECT_TRUE(c.waitForEof());
  EXPECT_EQ(c.unread().find(endOf(GetParam())), std::string::npos) << c.unread();
  ASSERT_TRUE(sim.waitForClose(0, kWait));
  EXPECT_FALSE(sim.clientClosedFirst(0));
}

INSTANTIATE_TEST_SUITE_P(Faults, CloseAt, kAllPhases, phaseParamName);

class FloodAt : public testing::TestWithParam<Phase> {};

// Compared with a healthy camera, exactly floodBytes of marker-free text come
// right before the answer.
TEST_P(FloodAt, FillerBeforeTheAnswer) {
  const Phase p = GetParam();
  const auto run = [&](const Scenario& sc, const std::string& address) {
    Server sim(address, sc);
    RawClient c(sim.address());
    reach(c, p, sc);
    EXPECT_TRUE(c.waitFor(endOf(p)));
    return c.data().substr(0, c.data().size() - c.unread().size());  // up to the answer's end
  };
  const Scenario healthy = baseScenario();
  Scenario flooded = healthy;
  flooded.floodAt = p;
  flooded.floodBytes = 7777;
  const std::string plain = run(healthy, camsim::loopbackAddressFor(testAddress() + "/healthy"));
  const std::string data = run(flooded, testAddress());
  ASSERT_EQ(data.size(), plain.size() + flooded.floodBytes);
  const auto diff = static_cast<std::size_t>(
      std::mismatch(plain.begin(), plain.end(), data.begin()).first - plain.begin());
  const std::string filler = data.substr(diff, flooded.floodBytes);
  EXPECT_EQ(firstMarkerIn(filler), "");
  EXPECT_EQ(data.substr(0, diff) + data.substr(diff + flooded.floodBytes), plain);
}

INSTANTIATE_TEST_SUITE_P(Faults, FloodAt, kAllPhases, phaseParamName);

class DelayAt : public testing::TestWithParam<Phase> {};

TEST_P(DelayAt, WaitsBeforeAnswering) {
  Scenario sc = baseScenario();
  sc.delayAt = GetParam();
  sc.delay = milliseconds(400);
  Server sim(testAddress(), sc);
  auto t0 = std::chrono::steady_clock::now();
  RawClient c(sim.address());
  if (GetParam() != Phase::Negotiation && GetParam() != Phase::Login) {
    ASSERT_NO_FATAL_FAILURE(reach(c, GetParam(), sc));
    t0 = std::chrono::steady_clock::now();
  }
  ASSERT_TRUE(c.waitFor(endOf(GetParam())));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, sc.delay);
}

INSTANTIATE_TEST_SUITE_P(Faults, DelayAt, kAllPhases, phaseParamName);

struct SplitCase {
  const char* name;
  std::string marker;
  std::size_t offset;
  Phase phase;
  std::string command;  // for Phase::Command
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, MarkerArrivesInTwoReads) {
  const auto& tc = GetParam();
  Scenario sc = baseScenario();
  sc.splitMarker = tc.marker;
  sc.splitOffset = tc.offset;
  sc.splitPause = milliseconds(300);
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(reach(c, tc.phase, sc, tc.command));
  ASSERT_TRUE(c.waitFor(tc.marker));
  const std::string head = tc.marker.substr(0, tc.offset);
  const std::string tail = tc.marker.substr(tc.offset);
  const auto splitBetween = [&](const std::vector<std::string>& chunks) {
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
      const std::string& a = chunks[i];
      if (a.size() >= head.size() && a.compare(a.size() - head.size(), head.size(), head) == 0 &&
          chunks[i + 1].compare(0, tail.size(), tail) == 0) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(splitBetween(sim.sends(0)));
  EXPECT_TRUE(splitBetween(c.reads()));
}

INSTANTIATE_TEST_SUITE_P(Faults, Split,
                         testing::ValuesIn(std::vector<SplitCase>{
                             {"Login", "login:", 3, Phase::Login, ""},
                             {"Password", "Password:", 4, Phase::Password, ""},
                             {"Shell", "~ #", 1, Phase::Shell, ""},
                             {"AppPrompt", "OK>", 1, Phase::AppStart, ""},
                             {"EngPrompt", "ENG>", 2, Phase::Command, "eng"},
                             {"Error", "Error 7:", 6, Phase::Command, "err 7"},
                             {"Warnings", "warning:", 7, Phase::Command, "warnings 1"},
                             {"Sigterm", "SIGTERM", 3, Phase::Command, "sigterm"}}),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Faults, SplitLimitedToItsPhase) {
  Scenario sc = baseScenario();
  sc.splitMarker = "~ #";
  sc.splitAt = Phase::Bye;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  c.line("bye");
  ASSERT_TRUE(c.waitFor("~ # "));
  const auto sends = sim.sends(0);
  // Only the bye answer was split, not the prompt after login.
  EXPECT_EQ(std::count_if(sends.begin(), sends.end(),
                          [](const std::string& s) { return !s.empty() && s.back() == '~'; }),
            1);
}

TEST(Faults, DripSendsByteByByte) {
  Scenario sc = baseScenario();
  sc.dripAt = Phase::Login;
  sc.dripPause = milliseconds(20);
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_TRUE(c.waitFor("login: "));
  const auto sends = sim.sends(0);
  const auto banner = std::find_if(sends.begin(), sends.end(), [](const std::string& s) {
    return s.find("simulator") != std::string::npos;
  });
  ASSERT_GE(sends.end() - banner, 8);
  EXPECT_EQ(std::vector<std::string>(banner + 1, banner + 8),
            (std::vector<std::string>{"l", "o", "g", "i", "n", ":", " "}));
  const auto& reads = c.reads();
  const auto bannerRead = std::find_if(reads.begin(), reads.end(), [](const std::string& r) {
    return r.find("simulator") != std::string::npos;
  });
  ASSERT_NE(bannerRead, reads.end());
  EXPECT_GE(reads.end() - bannerRead, 3);  // the prompt came in two reads or more
}

TEST(Faults, DripEverythingStillAWorkingSession) {
  Scenario sc = baseScenario();
  sc.dripAt = Phase::Any;
  sc.dripPause = milliseconds(1);
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  c.line("err 7");
  EXPECT_EQ(c.waitFor("OK> "), "err 7\r\nError 7: simulated error\r\nOK> ");
  c.line("bye");
  ASSERT_TRUE(c.waitFor("~ # "));
  c.line("exit");
  ASSERT_TRUE(c.waitFor("logout\r\n"));
  EXPECT_TRUE(c.waitForEof());
  EXPECT_EQ(sim.terminalTypes(0), std::vector<std::string>{"ANSI"});
  for (const auto& s : sim.sends(0)) {
    // Only telnet answers to the client's requests go out whole.
    if (s.size() != 1) {
      EXPECT_EQ(static_cast<unsigned char>(s[0]), 0xFF) << s;
    }
  }
}

TEST(Faults, NulAfterEveryCr) {
  Scenario sc = baseScenario();
  sc.nulAfterCrAt = Phase::Any;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  c.line("err 7");
  ASSERT_TRUE(c.waitFor("OK> "));
  const std::string raw = c.raw();
  EXPECT_NE(raw.find(std::string("simulator\r\0\n", 12)), std::string::npos);
  EXPECT_NE(raw.find(std::string("simulated error\r\0\nOK> ", 22)), std::string::npos);
}

TEST(Faults, NulStormBeforeAnswer) {
  Scenario sc = baseScenario();
  sc.nulStormAt = Phase::Command;
  sc.nulStormBytes = 5000;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  EXPECT_EQ(c.data().find('\0'), std::string::npos);
  c.line("status");
  ASSERT_TRUE(c.waitFor("OK> "));
  const std::string data = c.data();
  EXPECT_NE(data.find("status\r\n" + std::string(5000, '\0') + "camera status"), std::string::npos);
  EXPECT_EQ(std::count(data.begin(), data.end(), '\0'), 5000);
}

TEST(Faults, EscapedIacInText) {
  Scenario sc = baseScenario();
  sc.iacInTextAt = Phase::Any;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  EXPECT_NE(c.raw().find("simulator\xFF\xFF\r\n"), std::string::npos);
  EXPECT_NE(c.data().find("simulator\xFF\r\n"), std::string::npos);
  EXPECT_NE(c.data().find("camera\xFF\r\n"), std::string::npos);
}

TEST(Faults, IacNopStorm) {
  Scenario sc = baseScenario();
  sc.iacNopStormAt = Phase::Login;
  sc.iacNopStormCount = 3000;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  const auto& seen = c.telnetSeen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "\xFF\xF1"), 3000);
}

TEST(Faults, UnclosedSubnegotiation) {
  Scenario sc = baseScenario();
  sc.unclosedSubnegAt = Phase::Login;
  sc.unclosedSubnegOption = 24;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  // The client is stuck inside the sub-negotiation and never sees the prompt...
  EXPECT_FALSE(c.waitFor("login:", milliseconds(500)));
  // ...although camsim sent it.
  const std::string raw = c.raw();
  const auto sb = raw.find(
      "\xFF\xFA\x18"
      "camsim");
  ASSERT_NE(sb, std::string::npos);
  EXPECT_EQ(raw.find("\xFF\xF0", sb), std::string::npos);
  EXPECT_NE(raw.find("login: ", sb), std::string::npos);
}

TEST(Faults, UnknownOptionRequestsRefusedWithoutLoop) {
  Scenario sc = baseScenario();
  sc.unknownOptionsAt = Phase::Negotiation;
  sc.unknownOptionsCount = 300;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  const std::string sent = sim.sent(0);
  EXPECT_EQ(count(sent, "\xFF\xFD"), 150 + 3);  // + DO TERMINAL-TYPE, NAWS, SGA
  EXPECT_EQ(count(sent, "\xFF\xFB"), 150 + 2);  // + WILL ECHO, SGA
  EXPECT_EQ(count(sent, "\xFF\xFE"), 0);        // refusals are not answered
  EXPECT_EQ(count(sent, "\xFF\xFC"), 0);
  EXPECT_EQ(count(sim.received(0), "\xFF\xFE"), 150);
  EXPECT_EQ(count(sim.received(0), "\xFF\xFC"), 150 + 1);  // + WONT NAWS
  EXPECT_TRUE(sim.protocolErrors(0).empty()) << sim.protocolErrors(0).front();
}

TEST(Faults, PromptInSeparateSend) {
  Scenario sc = baseScenario();
  sc.separatePromptAt = Phase::Command;
  sc.separatePromptPause = milliseconds(300);
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  c.line("err 7");
  ASSERT_TRUE(c.waitFor("OK> "));
  const auto sends = sim.sends(0);
  ASSERT_GE(sends.size(), 2u);
  EXPECT_EQ(sends[sends.size() - 2], "Error 7: simulated error\r\n");
  EXPECT_EQ(sends.back(), "OK> ");
  for (const auto& r : c.reads()) {
    if (r.find("Error 7") != std::string::npos) {
      EXPECT_EQ(r.find("OK>"), std::string::npos);
    }
  }
}

}  // namespace
