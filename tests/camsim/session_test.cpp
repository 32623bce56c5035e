// camsim sessions with a well-behaved client: negotiation, login, shell,
// app_main commands, leaving.
#include "support.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace camsim_test;
using camsim::Scenario;
using camsim::Server;

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(Session, HealthySessionFromConnectToExit) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());

  const auto greeting = c.waitFor("login: ");
  ASSERT_TRUE(greeting);
  EXPECT_NE(greeting->find("CamSim camera simulator\r\n"), std::string::npos);
  const std::string opening = c.raw().substr(0, 12);
  EXPECT_EQ(opening, "\xFF\xFD\x18\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F");

  c.line("root");
  EXPECT_EQ(c.waitFor("Password: "), "root\r\nPassword: ");  // name echoed
  c.line(sc.password);
  const auto motd = c.waitFor("~ # ");
  ASSERT_TRUE(motd);
  EXPECT_EQ(motd->substr(0, 2), "\r\n");
  EXPECT_EQ(c.data().find(sc.password), std::string::npos) << "password echoed";

  c.line("app_main");
  const auto start = c.waitFor("OK> ");
  ASSERT_TRUE(start);
  EXPECT_EQ(firstMarkerIn(start->substr(0, start->size() - 4)), "");
  EXPECT_GE(count(*start, "\r\n"), 3);

  c.line("err 7");
  EXPECT_EQ(c.waitFor("OK> "), "err 7\r\nError 7: simulated error\r\nOK> ");
  c.line("bye");
  EXPECT_EQ(c.waitFor("~ # "), "bye\r\napp_main: bye\r\n~ # ");
  c.send("exit\r\r");
  EXPECT_EQ(c.waitFor("logout\r\n"), "exit\r\nlogout\r\n");
  EXPECT_TRUE(c.waitForEof());
  EXPECT_EQ(c.unread(), "");

  ASSERT_TRUE(sim.waitForClose(0, kWait));
  EXPECT_FALSE(sim.clientClosedFirst(0));
  ASSERT_TRUE(sim.waitForLines(7, kWait));
  EXPECT_EQ(sim.lines(0), (std::vector<std::string>{"root", sc.password, "app_main", "err 7", "bye",
                                                    "exit", ""}));
  const auto obs = sim.observations(0);
  for (const char* o : {"got WILL 24", "got DO 1", "got DO 3", "got WILL 3", "got WONT 31",
                        "terminal type ANSI", "login ok", "closed by camsim"}) {
    EXPECT_TRUE(contains(obs, o)) << o;
  }
  EXPECT_EQ(sim.terminalTypes(0), std::vector<std::string>{"ANSI"});
  EXPECT_TRUE(sim.protocolErrors(0).empty()) << sim.protocolErrors(0).front();
  EXPECT_TRUE(contains(sim.telnetCommands(0), "\xFF\xFB\x18"));
  // camsim answered only the client's WILL SGA; the rest were acknowledgements.
  const std::string sent = sim.sent(0);
  EXPECT_EQ(count(sent, "\xFF\xFD\x03"), 1);
  EXPECT_EQ(count(sent, "\xFF\xFA\x18\x01\xFF\xF0"), 1);
  EXPECT_EQ(count(sent, "\xFF\xFB"), 2);
  EXPECT_EQ(count(sent, "\xFF\xFC"), 0);
  EXPECT_EQ(count(sent, "\xFF\xFE"), 0);
  const std::string received = sim.received(0);
  EXPECT_NE(received.find(std::string("\xFF\xFA\x18\x00"
                                      "ANSI\xFF\xF0",
                                      10)),
            std::string::npos);
  EXPECT_NE(received.find("exit\r\r"), std::string::npos);
}

struct CommandCase {
  const char* name;
  const char* command;
  std::string reply;  // expected text between the echo and the prompt ("" = check below)
  const char* prompt;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class AppCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(AppCommands, AnswerThenPrompt) {
  const auto& tc = GetParam();
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  c.line(tc.command);
  const auto answer = c.waitFor(tc.prompt);
  ASSERT_TRUE(answer) << c.unread();
  const std::string echo = std::string(tc.command) + "\r\n";
  ASSERT_EQ(answer->substr(0, echo.size()), echo);
  const std::string body =
      answer->substr(echo.size(), answer->size() - echo.size() - std::string(tc.prompt).size());
  EXPECT_EQ(body, tc.reply);
  // And the app keeps working in the same mode.
  c.line("echo again");
  EXPECT_EQ(c.waitFor(tc.prompt), std::string("echo again\r\nagain\r\n") + tc.prompt);
}

INSTANTIATE_TEST_SUITE_P(
    Session, AppCommands,
    testing::ValuesIn(std::vector<CommandCase>{
        // name, command line, text between its echo and the prompt, prompt
        {"Err7", "err 7", "Error 7: simulated error\r\n", "OK> "},
        {"ErrNegative", "err -5", "Error -5: simulated error\r\n", "OK> "},
        {"ErrThreeDigits", "err 123", "Error 123: simulated error\r\n", "OK> "},
        {"ErrNotANumber", "err x7", "Error 2: bad argument\r\n", "OK> "},
        {"Warn", "warn 3", "Warning 3: simulated warning\r\n", "OK> "},
        {"Warnings", "warnings 3",
         "sim warning: item 1 of 3\r\n"
         "sim warning: item 2 of 3\r\n"
         "sim warning: item 3 of 3\r\n",
         "OK> "},
        {"WarningsNone", "warnings 0", "", "OK> "},
        {"Echo", "echo hello  there", "hello  there\r\n", "OK> "},
        {"Unknown", "frobnicate 3", "Error 1: unknown command\r\n", "OK> "},
        {"Empty", "", "", "OK> "},
        {"Eng", "eng", "engineering mode\r\n", "ENG> "},
        {"Fact", "fact", "factory mode\r\n", "FACT> "},
        {"Normal", "normal", "normal mode\r\n", "OK> "},
        {"Version", "version", "app_main 3.1.4 (camsim)\r\n", "OK> "},
        {"AcqNoFrames", "acq 0", "acquisition complete\r\n", "OK> "}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A named camera says its name in app_main's start-up text and in status; one without a
// name has neither line.
TEST(Session, CameraNameInStartUpAndStatus) {
  for (const std::string name : {"north-gate 2", ""}) {
    Scenario sc = baseScenario();
    sc.name = name;
    Server sim(camsim::loopbackAddressFor(testAddress() + name), sc);
    RawClient c(sim.address());
    ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
    c.line("app_main");
    const auto start = c.waitFor("OK> ");
    ASSERT_TRUE(start);
    c.line("status");
    const auto status = c.waitFor("OK> ");
    ASSERT_TRUE(status);
    EXPECT_EQ(firstMarkerIn(status->substr(0, status->size() - 4)), "") << *status;
    if (name.empty()) {
      EXPECT_EQ(start->find("name"), std::string::npos) << *start;
      EXPECT_EQ(status->find("name"), std::string::npos) << *status;
      continue;
    }
    EXPECT_NE(start->find("\r\ncamera name: north-gate 2\r\n"), std::string::npos) << *start;
    EXPECT_EQ(status->find("status\r\ncamera status\r\n  name: north-gate 2\r\n  mode: normal\r\n"),
              0u)
        << *status;
  }
}

// Texts that must not look like results or prompts to the client.
TEST(Session, PlainTextsCarryNoMarkers) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  std::string prompt = "OK> ";
  for (const std::string cmd :
       {"status", "help", "flood 20000", "acq 3", "eng", "status", "fact", "normal"}) {
    c.line(cmd);
    if (cmd == "eng") prompt = "ENG> ";
    if (cmd == "fact") prompt = "FACT> ";
    if (cmd == "normal") prompt = "OK> ";
    const auto answer = c.waitFor(prompt);
    ASSERT_TRUE(answer) << cmd;
    const std::string body = answer->substr(0, answer->size() - prompt.size());
    EXPECT_EQ(firstMarkerIn(body), "") << cmd;
    EXPECT_GE(count(body, "\r\n"), 2) << cmd;
  }
  EXPECT_EQ(firstMarkerIn(camsim::appCommandHelp()), "");
}

TEST(Session, FloodCommandSendsExactlyNBytes) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  for (const std::size_t n : {1u, 59u, 10000u, 300000u}) {
    const std::string cmd = "flood " + std::to_string(n);
    c.line(cmd);
    const auto answer = c.waitFor("OK> ");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), cmd.size() + 2 + n + 4) << n;
  }
}

TEST(Session, StatusCountsAcquiredFramesAfterDelay) {
  Scenario sc = baseScenario();
  sc.acqDelay = std::chrono::milliseconds(300);
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  const auto t0 = std::chrono::steady_clock::now();
  c.line("acq 2");
  const auto answer = c.waitFor("OK> ");
  ASSERT_TRUE(answer);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, sc.acqDelay);
  EXPECT_EQ(*answer,
            "acq 2\r\nframe 1 of 2 stored\r\nframe 2 of 2 stored\r\nacquisition complete\r\nOK> ");
  c.line("status");
  const auto status = c.waitFor("OK> ");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("frames acquired: 2\r\n"), std::string::npos);
}

TEST(Session, NamedCameraSaysItsNameAtStartAndInStatus) {
  for (const std::string name : {"", "north-gate"}) {
    Scenario sc = baseScenario();
    sc.name = name;
    Server sim(testAddress(), sc);
    RawClient c(sim.address());
    ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
    c.line("app_main");
    const auto start = c.waitFor("OK> ");
    ASSERT_TRUE(start);
    c.line("status");
    const auto status = c.waitFor("OK> ");
    ASSERT_TRUE(status);
    if (name.empty()) {
      EXPECT_EQ(start->find("camera name:"), std::string::npos) << *start;
      EXPECT_EQ(status->find("name:"), std::string::npos) << *status;
    } else {
      EXPECT_NE(start->find("app_main 3.1.4 (camsim)\r\ncamera name: north-gate\r\n"),
                std::string::npos)
          << *start;
      EXPECT_NE(status->find("camera status\r\n  name: north-gate\r\n"), std::string::npos)
          << *status;
    }
  }
}

TEST(Session, SigtermLineThenShellPromptInLaterSend) {
  Scenario sc = baseScenario();
  sc.sigtermPause = std::chrono::milliseconds(400);
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  const auto t0 = std::chrono::steady_clock::now();
  c.line("sigterm");
  const auto line = c.waitFor("SIGTERM");
  ASSERT_TRUE(line);
  ASSERT_TRUE(c.waitFor("~ # "));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, sc.sigtermPause);
  // The read holding SIGTERM ended before the shell prompt.
  for (const auto& r : c.reads()) {
    if (r.find("SIGTERM") != std::string::npos) {
      EXPECT_EQ(r.find("~ #"), std::string::npos);
    }
  }
  const auto sends = sim.sends(0);
  const auto it = std::find_if(sends.begin(), sends.end(), [](const std::string& s) {
    return s.find("SIGTERM") != std::string::npos;
  });
  ASSERT_NE(it, sends.end());
  EXPECT_EQ(it->find("~ #"), std::string::npos);
  ASSERT_NE(it + 1, sends.end());
  EXPECT_EQ(*(it + 1), "~ # ");
  // Back in the shell: app commands are shell commands again.
  c.line("status");
  EXPECT_EQ(c.waitFor("~ # "), "status\r\nsh: status: not found\r\n~ # ");
}

TEST(Session, ByeAndRcByeLeaveTheApp) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(startApp(c, sc));
  c.line("rc bye");
  EXPECT_EQ(c.waitFor("~ # "), "rc bye\r\napp_main: bye\r\n~ # ");
  c.line("app_main");
  ASSERT_TRUE(c.waitFor("OK> "));
  c.line("bye");
  EXPECT_EQ(c.waitFor("~ # "), "bye\r\napp_main: bye\r\n~ # ");
}

TEST(Session, ShellAnswersUnknownCommandsAndEmptyLines) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  c.line("ls -l");
  EXPECT_EQ(c.waitFor("~ # "), "ls -l\r\nsh: ls: not found\r\n~ # ");
  c.line("");
  EXPECT_EQ(c.waitFor("~ # "), "\r\n~ # ");
}

TEST(Session, AppMissing) {
  Scenario sc = baseScenario();
  sc.appMissing = true;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  c.line("app_main");
  EXPECT_EQ(c.waitFor("~ # "), "app_main\r\nsh: app_main: not found\r\n~ # ");
}

TEST(Session, WrongPasswordRepromptsEveryTime) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_TRUE(c.waitFor("login: "));
  const std::vector<std::pair<std::string, std::string>> attempts = {
      {"root", "wrong"}, {"admin", sc.password}, {"root", sc.password + "x"}};
  for (const auto& [name, pw] : attempts) {
    c.line(name);
    ASSERT_TRUE(c.waitFor("Password: "));
    c.line(pw);
    EXPECT_EQ(c.waitFor("login: "), "\r\n\r\nLogin incorrect\r\nlogin: ");
  }
  c.line("root");
  ASSERT_TRUE(c.waitFor("Password: "));
  c.line(sc.password);
  EXPECT_TRUE(c.waitFor("~ # "));
  const auto obs = sim.observations(0);
  EXPECT_EQ(std::count(obs.begin(), obs.end(), "login incorrect"), 3);
}

class RefusePassword : public testing::TestWithParam<int> {};

TEST_P(RefusePassword, RefusesTheRightPasswordKTimes) {
  Scenario sc = baseScenario();
  sc.refuseCorrectPassword = GetParam();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_TRUE(c.waitFor("login: "));
  for (int attempt = 0; attempt < 3; ++attempt) {
    c.line(sc.login);
    ASSERT_TRUE(c.waitFor("Password: "));
    c.line(sc.password);
    const auto reply = c.waitFor(attempt < GetParam() ? "login: " : "~ # ");
    ASSERT_TRUE(reply) << "attempt " << attempt;
    if (attempt >= GetParam()) return;
    EXPECT_NE(reply->find("Login incorrect"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Session, RefusePassword, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Refused" + std::to_string(info.param) + "Times";
                         });

struct LineEndCase {
  const char* name;
  std::string end;
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class LineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, EveryFormEndsOneLine) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  const std::string& e = GetParam().end;
  ASSERT_TRUE(c.waitFor("login: "));
  c.send(sc.login + e);
  ASSERT_TRUE(c.waitFor("Password: "));
  c.send(sc.password + e);
  ASSERT_TRUE(c.waitFor("~ # "));
  c.send("app_main" + e);
  ASSERT_TRUE(c.waitFor("OK> "));
  // Two commands in one send.
  c.send("err 4" + e + "warn 5" + e);
  ASSERT_TRUE(c.waitFor("Error 4: "));
  ASSERT_TRUE(c.waitFor("Warning 5: "));
  ASSERT_TRUE(c.waitFor("OK> "));
  c.send("bye" + e);
  ASSERT_TRUE(c.waitFor("~ # "));
  c.send("exit" + e);
  ASSERT_TRUE(c.waitFor("logout\r\n"));
  EXPECT_TRUE(c.waitForEof());
  ASSERT_TRUE(sim.waitForClose(0, kWait));
  EXPECT_EQ(sim.lines(0), (std::vector<std::string>{sc.login, sc.password, "app_main", "err 4",
                                                    "warn 5", "bye", "exit"}));
}

INSTANTIATE_TEST_SUITE_P(
    Session, LineEnds,
    testing::Values(LineEndCase{.name = "Cr", .end = "\r"},
                    LineEndCase{.name = "CrLf", .end = "\r\n"},
                    LineEndCase{.name = "CrNul", .end = std::string("\r\0", 2)},
                    LineEndCase{.name = "Lf", .end = "\n"}),
    [](const testing::TestParamInfo<LineEndCase>& info) { return std::string(info.param.name); });

TEST(Session, LineEndSplitAcrossSends) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_TRUE(c.waitFor("login: "));
  c.send(sc.login + "\r");
  ASSERT_TRUE(c.waitFor("Password: "));
  c.send("\n");  // belongs to the CR before
  c.send(sc.password + "\r");
  ASSERT_TRUE(c.waitFor("~ # "));
  EXPECT_EQ(sim.lines(0), (std::vector<std::string>{sc.login, sc.password}));
}

TEST(Session, KeepOpenAfterExit) {
  Scenario sc = baseScenario();
  sc.keepOpenAfterExit = true;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  c.send("exit\r\r");
  ASSERT_TRUE(c.waitFor("logout\r\n"));
  EXPECT_EQ(c.readFor(std::chrono::milliseconds(300)), "");
  EXPECT_FALSE(c.eof());
  EXPECT_FALSE(sim.closed(0));
  c.line("app_main");  // still read and recorded, not answered
  ASSERT_TRUE(sim.waitForLines(5, kWait));
  c.close();
  ASSERT_TRUE(sim.waitForClose(0, kWait));
  EXPECT_TRUE(sim.clientClosedFirst(0));
  EXPECT_EQ(sim.lines(0),
            (std::vector<std::string>{sc.login, sc.password, "exit", "", "app_main"}));
}

TEST(Session, TerminalTypeRequestedRepeatedly) {
  Scenario sc = baseScenario();
  sc.terminalTypeRequests = 3;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  // Each round trip lets the client answer a pending request before its next line.
  for (int i = 0; i < 3; ++i) {
    c.line("");
    ASSERT_TRUE(c.waitFor("~ # "));
  }
  EXPECT_EQ(sim.terminalTypes(0), (std::vector<std::string>{"ANSI", "ANSI", "NVT"}));
}

TEST(Session, TerminalTypeEarly) {
  Scenario sc = baseScenario();
  sc.terminalTypeEarly = true;
  Server sim(testAddress(), sc);
  RawClient c(sim.address());
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, sc));
  const std::string raw = c.raw();
  EXPECT_LT(raw.find("\xFF\xFA\x18\x01\xFF\xF0"), raw.find("login"));
  EXPECT_EQ(sim.terminalTypes(0), std::vector<std::string>{"ANSI"});
  EXPECT_TRUE(sim.protocolErrors(0).empty()) << sim.protocolErrors(0).front();
}

TEST(Session, NoEchoWhenClientRefusesIt) {
  const Scenario sc = baseScenario();
  Server sim(testAddress(), sc);
  RawClient c(sim.address(), false);
  ASSERT_TRUE(c.waitFor("login: "));
  c.send("\xFF\xFE\x01");  // DONT ECHO
  c.line(sc.login);
  EXPECT_EQ(c.waitFor("Password: "), "Password: ");
}

}  // namespace
