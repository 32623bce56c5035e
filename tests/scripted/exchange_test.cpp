// The exchange with a camera that behaves exactly so: every command gets its own answer,
// a response ends at its prompt, and a dead connection is seen at once.
#include <thread>
#include <vector>

#include "scripted_fixture.h"

namespace {

constexpr const char* kPreviousUnfinished =
    "Error -202: ORVEL_EVNT_TIMEOUT; Camera has not finished the previous command; please retry "
    "with longer timeout value.\n";
constexpr const char* kTimedOut =
    "Error -202: ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer "
    "timeout value.\n";
constexpr const char* kConnectionClosed =
    "Error -301: ORVEL_THREAD_CON_CLOSED; please make sure camera connection is not terminated, "
    "or simply reconnect the camera.\n";

// An answer that comes after its command timed out belongs to that command, whether the next
// command is called after it arrived or while it is still on its way.
TEST_F(ScriptedTest, LateAnswerNeverAnswersTheNextCommand) {
  for (const int pauseBeforeNext : {0, 1500}) {
    scripted::Script script = loggedIn();
    script.expect("status").pause(milliseconds(2600)).send("status\r\nlate status text\r\nOK> ");
    script.expect("version").send("version\r\nversion 1.0\r\nOK> ");
    politeEnd(script);
    play({script});
    ASSERT_EQ(connect(), 0) << message();
    EXPECT_EQ(command("status", 2000), CAMERA_ERR_TIMEOUT) << message();
    EXPECT_STREQ(message_, kTimedOut);
    std::this_thread::sleep_for(milliseconds(pauseBeforeNext));
    EXPECT_EQ(command("version", 5000), 0) << message();
    EXPECT_TRUE(contains(message(), "version 1.0")) << message();
    EXPECT_FALSE(contains(message(), "late status text")) << message();
    EXPECT_EQ(disconnect(), 0) << message();
    EXPECT_EQ(scripted_->lines(),
              (Lines{kLogin, kPassword, "app_main", "status", "version", "bye", "exit", ""}));
    scripted_.reset();
  }
}

// A prompt the camera sends on its own while a line waits out its pause does not settle that
// line: when its answer then comes late, the next command still waits for it and gets its
// own answer, not the late one.
TEST_F(ScriptedTest, PromptOfItsOwnDuringThePauseLeavesTheLinesPromptOwed) {
  scripted::Script script = loggedIn();
  script.expect("status").send("status\r\nfine\r\nOK> ").pause(milliseconds(30)).send("\r\nOK> ");
  script.expect("version").pause(milliseconds(2600)).send("version\r\nlate version text\r\nOK> ");
  script.expect("help").send("help\r\nhelp text\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(command("version", 2000), CAMERA_ERR_TIMEOUT) << message();
  EXPECT_STREQ(message_, kTimedOut);
  EXPECT_EQ(command("help", 5000), 0) << message();
  EXPECT_TRUE(contains(message(), "help text")) << message();
  EXPECT_FALSE(contains(message(), "late version text")) << message();
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(scripted_->lines(),
            (Lines{kLogin, kPassword, "app_main", "status", "version", "help", "bye", "exit", ""}));
}

// A line goes out only while a prompt shows: a camera that has not answered the line before
// gets nothing more, and once it prompts again the next command is its own.
TEST_F(ScriptedTest, CommandWaitsForThePreviousPromptAndIsNotSentWithoutIt) {
  scripted::Script script = loggedIn();
  script.expect("status").pause(milliseconds(4800)).send("\r\nOK> ");
  script.expect("version").send("version\r\nversion 1.0\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("status", 2000), CAMERA_ERR_TIMEOUT) << message();
  EXPECT_EQ(command("version", 2000), CAMERA_ERR_TIMEOUT) << message();
  EXPECT_STREQ(message_, kPreviousUnfinished);
  EXPECT_EQ(scripted_->lines().size(), 4u) << "nothing sent after status";
  EXPECT_EQ(command("version", 5000), 0) << message();
  EXPECT_TRUE(contains(message(), "version 1.0")) << message();
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(scripted_->lines(),
            (Lines{kLogin, kPassword, "app_main", "status", "version", "bye", "exit", ""}));
}

// A camera that prompts once more on its own, shortly after an answer: that prompt arrives
// while the next line (a command, or disconnect's "bye") waits out its pause, before the line
// has gone out, and answers nothing. Each call gets its own answer.
TEST_F(ScriptedTest, PromptOfItsOwnDuringThePauseAnswersNoLine) {
  scripted::Script script = loggedIn();
  script.expect("status").send("status\r\nfine\r\nOK> ").pause(milliseconds(30)).send("\r\nOK> ");
  script.expect("version")
      .send("version\r\nversion 1.0\r\nOK> ")
      .pause(milliseconds(30))
      .send("\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(message(), "status\r\nfine\r\nOK> ");
  EXPECT_EQ(command("version"), 0) << message();
  EXPECT_EQ(message(), "version\r\nversion 1.0\r\nOK> ");
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(message(), "bye\r\napp_main: bye\r\n~ # ");
  EXPECT_EQ(scripted_->lines(),
            (Lines{kLogin, kPassword, "app_main", "status", "version", "bye", "exit", ""}));
}

// The app ends on its own while the next command waits out its pause: the command's line
// still goes out, unanswered, and the call says how the app ended. After SIGTERM it ends the
// session as after any line sent once the app had quit; after the shell prompt the session
// is left not ready.
struct EndCase {
  const char* name;
  const char* announced;  // what the camera sends on its own, 30 ms after an answer
  int code;
  const char* text;
};

class AppEndsDuringThePause : public ScriptedTest, public testing::WithParamInterface<EndCase> {};

TEST_P(AppEndsDuringThePause, TheLineStillGoesOut) {
  const EndCase& c = GetParam();
  scripted::Script script = loggedIn();
  script.expect("status").send("status\r\nfine\r\nOK> ").pause(milliseconds(30)).send(c.announced);
  script.expect("version").awaitClose();
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(command("version"), c.code) << message();
  EXPECT_EQ(message(), c.text);
  EXPECT_EQ(command("status"), CAMERA_ERR_NOT_READY);
  expectNothingLeft();
  EXPECT_TRUE(scripted_->waitForClientClose(0, milliseconds(3000)));
  EXPECT_EQ(scripted_->lines(), (Lines{kLogin, kPassword, "app_main", "status", "version"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppEndsDuringThePause,
    testing::Values(
        EndCase{.name = "Sigterm",
                .announced = "app_main: SIGTERM\r\n",
                .code = 0,
                .text = "Info: Camera firmware quitted at command: version \nCamera control dll "
                        "will clean up sys resouces, please reconnect to the camera when it is "
                        "up.\n"},
        EndCase{.name = "ShellPrompt",
                .announced = "\r\n~ # ",
                .code = CAMERA_ERR_WAIT_ABORT,
                .text = "Error -201: ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to "
                        "error, please reboot camera and retry.\n"}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A quit line that was refused because the camera still owed the previous prompt was never
// sent: the session goes on, and the next command gets its own answer.
TEST_F(ScriptedTest, RefusedQuitLineLeavesTheSessionAsItWas) {
  scripted::Script script = loggedIn();
  script.expect("acq").pause(milliseconds(4600)).send("acq\r\nacquisition complete\r\nOK> ");
  script.expect("status").send("status\r\nsensor: ready\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("acq", 2000), CAMERA_ERR_TIMEOUT) << message();
  EXPECT_STREQ(message_, kTimedOut);
  EXPECT_EQ(command("bye", 2000), CAMERA_ERR_TIMEOUT) << message();
  EXPECT_STREQ(message_, kPreviousUnfinished);
  EXPECT_EQ(command("status", 5000), 0) << message();
  EXPECT_EQ(message(), "status\r\nsensor: ready\r\nOK> ");
  EXPECT_TRUE(camera::sessionExists(camera::defaultSession()));
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_TRUE(contains(message(), "app_main: bye")) << message();
  EXPECT_EQ(scripted_->lines(),
            (Lines{kLogin, kPassword, "app_main", "acq", "status", "bye", "exit", ""}));
}

struct PromptCase {
  const char* name;
  std::vector<std::string> answer;  // sent 300 ms apart
  int code;
  std::string text;  // the whole response the caller gets
};

class ResponseEndsAtPrompt : public ScriptedTest, public testing::WithParamInterface<PromptCase> {};

TEST_P(ResponseEndsAtPrompt, WithTheResultOfItsResultLine) {
  const PromptCase& c = GetParam();
  scripted::Script script = loggedIn();
  script.expect("cmd");
  for (const std::string& part : c.answer) script.send(part).pause(milliseconds(300));
  script.expect("version").send("version 1.0\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("cmd"), c.code) << message();
  EXPECT_EQ(message(), c.text);
  EXPECT_EQ(command("version"), 0) << message();
  EXPECT_EQ(message(), "version 1.0\r\nOK> ");
  EXPECT_EQ(disconnect(), 0) << message();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResponseEndsAtPrompt,
    testing::Values(PromptCase{.name = "ErrorThenLatePrompt",
                               .answer = {"Error 7: bad value\r\n", "OK> "},
                               .code = 7,
                               .text = "Error 7: bad value\r\nOK> "},
                    PromptCase{.name = "ListingWithAnErrorsLine",
                               .answer = {"Errors: 0\r\nframes: 12\r\n", "Temp: 40\r\nOK> "},
                               .code = 0,
                               .text = "Errors: 0\r\nframes: 12\r\nTemp: 40\r\nOK> "},
                    PromptCase{.name = "ThreeDigitResult",
                               .answer = {"Error 123: x\r\nOK> "},
                               .code = 123,
                               .text = "Error 123: x\r\nOK> "},
                    PromptCase{.name = "NegativeResult",
                               .answer = {"Warning -12: x\r\n", "ENG> "},
                               .code = -12,
                               .text = "Warning -12: x\r\nENG> "},
                    // A marker inside a line is no prompt: the response goes on to the end.
                    PromptCase{
                        .name = "PromptNamesInAHelpListing",
                        .answer = {"modes: the OK> prompt is normal, ENG> is engineering\r\n",
                                   "FACT> is the factory mode\r\nOK> "},
                        .code = 0,
                        .text = "modes: the OK> prompt is normal, ENG> is engineering\r\n"
                                "FACT> is the factory mode\r\nOK> "},
                    PromptCase{.name = "ShellMarkerInAProcessListing",
                               .answer = {"1  ~ # app_main\r\n", "2  sh\r\nOK> "},
                               .code = 0,
                               .text = "1  ~ # app_main\r\n2  sh\r\nOK> "},
                    PromptCase{.name = "ResultThenPromptWithControlSequences",
                               .answer = {"Error 7: bad value\r\n", "\x1b[1;32mOK>\x1b[0m \x1b[K"},
                               .code = 7,
                               .text = "Error 7: bad value\r\n\x1b[1;32mOK>\x1b[0m \x1b[K"}),
    [](const testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

// Disconnect sees the shell prompt, also after a late answer and after a parting text with a
// result line, returns at once and logs out.
TEST_F(ScriptedTest, DisconnectSeesTheShellPrompt) {
  struct Case {
    bool lateAnswerFirst;
    const char* parting;
  };
  for (const Case& c :
       {Case{.lateAnswerFirst = true, .parting = "app_main: bye\r\n~ # "},
        Case{.lateAnswerFirst = false, .parting = "Warning 3: unsaved\r\napp_main: bye\r\n~ # "},
        Case{.lateAnswerFirst = false, .parting = "Error 4: flash\r\n~ # "}}) {
    scripted::Script script = loggedIn();
    if (c.lateAnswerFirst) {
      script.expect("status").pause(milliseconds(2400)).send("late\r\nOK> ");
    }
    script.expect("bye").send(c.parting).expect("exit").expect("").send("logout\r\n").close();
    play({script});
    ASSERT_EQ(connect(), 0) << message();
    if (c.lateAnswerFirst) {
      EXPECT_EQ(command("status", 2000), CAMERA_ERR_TIMEOUT);
    }
    long long took = 0;
    EXPECT_EQ(0, [&] {
      int code = 0;
      took = timed([&] { code = disconnect(10000); });
      return code;
    }()) << message();
    EXPECT_LT(took, 3000) << "did not wait for its limit";
    EXPECT_EQ(message(), c.parting);
    EXPECT_TRUE(scripted_->waitForScriptEnd(0, milliseconds(3000)));
    scripted_.reset();
  }
}

// The camera closed the connection between two calls: each call says so at once, whatever its
// limit, and a new connect then works.
struct ClosedCase {
  const char* name;
  const char* command;  // nullptr: disconnect
  int timeout;
  int code;
};

class AfterTheCameraClosed : public ScriptedTest, public testing::WithParamInterface<ClosedCase> {};

TEST_P(AfterTheCameraClosed, TheCallSaysSoAtOnce) {
  const ClosedCase& c = GetParam();
  scripted::Script first = loggedIn();
  first.expect("status").send("status\r\nfine\r\nOK> ").pause(milliseconds(100)).close();
  scripted::Script second = loggedIn();
  politeEnd(second);
  play({first, second});
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(command("status"), 0) << message();
  ASSERT_TRUE(scripted_->waitForScriptEnd(0, milliseconds(3000)));
  std::this_thread::sleep_for(milliseconds(300));
  int code = 0;
  const long long took = timed(
      [&] { code = c.command != nullptr ? command(c.command, c.timeout) : disconnect(c.timeout); });
  EXPECT_EQ(code, c.code) << message();
  EXPECT_STREQ(message_, kConnectionClosed);
  EXPECT_LT(took, 1500) << "noticed within about a second";
  if (camera::sessionExists(camera::defaultSession())) {
    EXPECT_EQ(disconnect(), CAMERA_ERR_NOT_READY) << message();
  }
  expectNothingLeft();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(disconnect(), 0) << message();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AfterTheCameraClosed,
    testing::ValuesIn(std::vector<ClosedCase>{
        {"Bye", "bye", 30000, CAMERA_ERR_NOT_READY},
        {"AcquisitionWithoutLimit", "c", CAMERA_INFINITE, CAMERA_ERR_NOT_READY},
        {"Status", "status", 30000, CAMERA_ERR_NOT_READY},
        {"Disconnect", nullptr, 30000, CAMERA_ERR_NOT_READY}}),
    [](const testing::TestParamInfo<ClosedCase>& info) { return info.param.name; });

// Only "bye" and "rc bye" quit app_main; a "y" answering a question, or a text that merely
// holds "bye", is a command like any.
TEST_F(ScriptedTest, OtherTextsThanTheQuitCommandsAreOrdinaryCommands) {
  const std::vector<const char*> ordinary = {"y",      "e",         "b",       "c",      "r",
                                             "byebye", "rc byebye", "goodbye", "bye now"};
  scripted::Script script = loggedIn();
  for (const char* line : ordinary) {
    script.expect(line).send(std::string(line) + "\r\nanswer " + line + "\r\nOK> ");
  }
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  for (const char* line : ordinary) {
    SCOPED_TRACE(line);
    EXPECT_EQ(command(line), 0) << message();
    EXPECT_EQ(message(), std::string(line) + "\r\nanswer " + line + "\r\nOK> ");
    ASSERT_TRUE(camera::sessionExists(camera::defaultSession()));
  }
  EXPECT_EQ(disconnect(), 0) << message();
}

// A firmware that does quit on another command shows the shell prompt: that ends the session.
TEST_F(ScriptedTest, FirmwareThatQuitsOnAnotherCommand) {
  scripted::Script script = loggedIn();
  script.expect("quit").send("quit\r\napp_main: bye\r\n~ # ").awaitClose();
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("quit"), CAMERA_ERR_WAIT_ABORT) << message();
  EXPECT_EQ(camera::defaultSession().state.cameraReady.load(), 0);
  EXPECT_EQ(command("status"), CAMERA_ERR_NOT_READY) << message();
  expectNothingLeft();
}

// A send that takes only part of a line is followed by sends of the rest: with every send
// taking one byte, the camera still gets the whole line, byte for byte.
TEST_F(ScriptedTest, ALineSentOneByteAtATimeArrivesWhole) {
  const std::string line = "set gain \xff exposure 1250";
  const std::string onWire = "set gain \xff\xff exposure 1250\r";
  scripted::Script script = loggedIn();
  script.expect(line).send("gain set\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  const size_t before = scripted_->received().size();
  for (size_t i = 0; i < onWire.size(); ++i) {
    platform::faults::inject(platform::faults::Op::ShortSend, {.result = 1}, 0, true);
  }
  EXPECT_EQ(command(line.c_str()), 0) << message();
  EXPECT_EQ(message(), "gain set\r\nOK> ");
  platform::faults::clear();
  EXPECT_EQ(scripted_->received().substr(before), onWire);
  EXPECT_EQ(disconnect(), 0) << message();
}

// Byte 255 in a line reaches the camera as telnet data: doubled on the wire.
TEST_F(ScriptedTest, Byte255InALineIsSentAsData) {
  const std::string password =
      "pw\xff"
      "x";
  scripted::Script script;
  script.send("login: ").expect(kLogin).send("Password: ").expect(password).send("~ # ");
  script.expect("app_main").send("OK> ").expect("echo \xff").send("echo \xff\xff\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(kTimeout, password.c_str()), 0) << message();
  EXPECT_EQ(command("echo \xff"), 0) << message();
  EXPECT_EQ(message(), "echo \xff\r\nOK> ");
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_NE(scripted_->received().find("pw\xff\xffx\r"), std::string::npos);
}

}  // namespace
