#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "expected_texts.h"

namespace {

using camsim::Phase;
using Lines = std::vector<std::string>;

const std::string k28 = "echo " + std::string(23, 'x');
const std::string k29 = "echo " + std::string(24, 'x');

struct ArgumentCase {
  const char* name;
  const char* command;
  bool message;
  int timeout;
  int code;
  const char* text;
};

class CommandArguments : public CameraTest, public testing::WithParamInterface<ArgumentCase> {};

// No session: arguments that pass every check end in the not-ready answer.
TEST_P(CommandArguments, AreCheckedInOrder) {
  const ArgumentCase& c = GetParam();
  EXPECT_EQ(_camera_cmd(c.command, c.message ? message_ : nullptr, c.timeout), c.code);
  if (c.text != nullptr) {
    EXPECT_STREQ(message_, c.text);
  }
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandArguments,
    testing::Values(
        ArgumentCase{"Null", nullptr, true, 2000, -3, kInvalidCommand},
        ArgumentCase{"Capital", "Status", true, 2000, -3, kInvalidCommand},
        ArgumentCase{"Digit", "1status", true, 2000, -3, kInvalidCommand},
        ArgumentCase{"Empty", "", true, 2000, -3, kInvalidCommand},
        ArgumentCase{"TooLong", k29.c_str(), true, 2000, -3,
                     "Error -3: ORVEL_ERROR_ARG_INVALID; Command line is too long.\n"},
        ArgumentCase{"NoMessage", "status", false, 2000, -3, nullptr},
        ArgumentCase{"AcqShortTimeout", "acq", true, 100, -3, kTimeoutOrInfiniteText},
        ArgumentCase{"AcqMinTimeout", "ac", true, INT_MIN, -3, kTimeoutOrInfiniteText},
        ArgumentCase{"OtherInfinite", "status", true, -1, -3, kTimeoutText},
        ArgumentCase{"Other1999", "status", true, 1999, -3, kTimeoutText},
        ArgumentCase{"AcqInfiniteAccepted", "acq", true, -1, -14, kNotReady},
        ArgumentCase{"Other2000Accepted", "status", true, 2000, -14, kNotReady},
        ArgumentCase{"Max28Accepted", k28.c_str(), true, INT_MAX, -14, kNotReady}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

struct ResponseCase {
  const char* name;
  std::function<void(camsim::Scenario&)> fault;
  const char* command;
  int code;
  const char* contains;
};

class CommandResponse : public CameraTest, public testing::WithParamInterface<ResponseCase> {};

TEST_P(CommandResponse, ReturnsTheCameraResultAndText) {
  const ResponseCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  c.fault(scenario);
  startCamera(scenario);
  ASSERT_EQ(connect(5000), 0) << message();
  EXPECT_EQ(command(c.command, 5000), c.code) << message();
  EXPECT_TRUE(contains(message(), c.contains)) << message();
  EXPECT_LT(std::strlen(message_), static_cast<size_t>(CAMERA_MESSAGE_SIZE));
  EXPECT_EQ(camera::gSession.cameraReady.load(), 1);
  // The next command gets its own answer.
  EXPECT_EQ(command("version", 5000), 0) << message();
  EXPECT_TRUE(contains(message(), "version")) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(camera_->lines().at(3), c.command);
}

void none(camsim::Scenario&) {}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandResponse,
    testing::Values(
        ResponseCase{"Plain", none, "status", 0, "sensor: ready"},
        ResponseCase{"Error", none, "err 7", 7, "Error 7: simulated error"},
        ResponseCase{"ErrorThreeDigits", none, "err 123", 123, "Error 123:"},
        ResponseCase{"NegativeTwoDigits", none, "err -12", -12, "Error -12:"},
        ResponseCase{"NegativeError", none, "err -5", -5, "Error -5:"},
        ResponseCase{"Warning", none, "warn 3", 3, "Warning 3:"},
        ResponseCase{"ErrorWithoutDigit", none, "echo Error: none", -1, "Error: none"},
        ResponseCase{"UnknownCommand", none, "frobnicate", 1, "Error 1: unknown command"},
        ResponseCase{"EngPrompt", none, "eng", 0, "ENG>"},
        ResponseCase{"FactPrompt", none, "fact", 0, "FACT>"},
        ResponseCase{"LongestLine", none, k28.c_str(), 0, "xxxxxxxxxxxxxxxxxxxxxxx"},
        ResponseCase{"NearlyFullBuffer", none, "flood 6300", 0, "OK>"},
        // Longer than the buffer: the session stays, the text says it was cut.
        ResponseCase{"LongerThanTheBuffer", none, "flood 20000", 0,
                     "Info: Response longer than the message buffer; "},
        ResponseCase{"FloodBeforeTheAnswer", [](camsim::Scenario& s) { s.floodAt = Phase::Command; },
                     "status", 0, "Info: Response longer than the message buffer; "},
        ResponseCase{"PromptSplit",
                     [](camsim::Scenario& s) {
                       s.splitMarker = "OK>";
                       s.splitAt = Phase::Command;
                     },
                     "status", 0, "OK>"},
        ResponseCase{"ResultLineSplit",
                     [](camsim::Scenario& s) {
                       s.splitMarker = "Error 7:";
                       s.splitOffset = 4;
                       s.splitAt = Phase::Command;
                     },
                     "err 7", 7, "Error 7:"},
        ResponseCase{"Drip", [](camsim::Scenario& s) { s.dripAt = Phase::Command; }, "status", 0,
                     "sensor: ready"},
        ResponseCase{"NulAfterCr", [](camsim::Scenario& s) { s.nulAfterCrAt = Phase::Command; },
                     "status", 0, "sensor: ready\r\n"},
        ResponseCase{"IacInText", [](camsim::Scenario& s) { s.iacInTextAt = Phase::Command; },
                     "status", 0, "ready\xff\r\n"},
        // Far more telnet bytes than the search window before the text and its prompt.
        ResponseCase{"IacNopStorm",
                     [](camsim::Scenario& s) {
                       s.iacNopStormAt = Phase::Command;
                       s.iacNopStormCount = 1500;
                     },
                     "status", 0, "sensor: ready"},
        ResponseCase{"NulStorm", [](camsim::Scenario& s) { s.nulStormAt = Phase::Command; },
                     "status", 0, "sensor: ready"},
        ResponseCase{"PromptSeparate",
                     [](camsim::Scenario& s) {
                       s.separatePromptAt = Phase::Command;
                       s.separatePromptPause = std::chrono::milliseconds(30);
                     },
                     "status", 0, "sensor: ready"}),
    [](const testing::TestParamInfo<ResponseCase>& info) { return info.param.name; });

// A result line completes a response at once; its prompt, arriving later, completes a
// second one that nobody waits for. It must not answer the next command.
TEST_F(CameraTest, PromptAfterAResultLineDoesNotAnswerTheNextCommand) {
  camsim::Scenario scenario = healthy();
  scenario.separatePromptAt = Phase::Command;
  scenario.separatePromptPause = std::chrono::milliseconds(30);
  startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("err 7"), 7) << message();
  EXPECT_TRUE(contains(message(), "Error 7: bad value") || contains(message(), "Error 7:"));
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_TRUE(contains(message(), "sensor: ready")) << message();
  EXPECT_EQ(command("version"), 0) << message();
  EXPECT_TRUE(contains(message(), "version")) << message();
  ASSERT_EQ(disconnect(), 0) << message();
}

// A response whose caller gave up before collecting it (here its mutex wait timed out)
// must not answer, or be mixed into, the next command, even when that one arrives byte
// by byte over the old text.
TEST_F(CameraTest, ResponseLeftUncollectedDoesNotAnswerTheNextCommand) {
  camsim::Scenario scenario = healthy();
  scenario.dripAt = Phase::Command;
  startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  // The mutex wait before the response is collected (after the look at the workers, the
  // hand-over's mutex and stale-response check, and the response wait).
  platform::faults::inject(platform::faults::Op::Wait, {platform::kWaitTimeout, 0}, 5);
  EXPECT_EQ(command("status"), -222) << message();
  platform::faults::clear();
  EXPECT_EQ(command("version"), 0) << message();
  EXPECT_TRUE(contains(message(), "app_main 3.1.4 (camsim)\r\nOK>")) << message();
  EXPECT_FALSE(contains(message(), "sensor")) << message();
  ASSERT_EQ(disconnect(), 0) << message();
}

TEST_F(CameraTest, ResetWarnSendsNothingAndClearsTheCounters) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  camera::gSession.warningCount = 1500;
  camera::gSession.warningLimitReached = 1;
  EXPECT_EQ(command("reset_warn"), 0);
  EXPECT_STREQ(message_, "");
  EXPECT_EQ(camera::gSession.warningCount.load(), 0);
  EXPECT_EQ(camera::gSession.warningLimitReached.load(), 0);
  EXPECT_EQ(command("status"), 0);
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(linesOnWire(7), (Lines{kLogin, kPassword, "app_main", "status", "bye", "exit", ""}));
}

constexpr const char* kLimitNotice =
    "Info: User Attention Required: camera warning message count limit reached, please make sure "
    "the warning message is understood.Use command reset_warn to reset warning count or re-run "
    "your application will reset the warning count.\n";

TEST_F(CameraTest, WarningLimitAppendsTheNoticeUntilReset) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  camera::gSession.warningCount = 999;
  EXPECT_EQ(command("warnings 3"), 0) << message();
  EXPECT_EQ(camera::gSession.warningCount.load(), 1002);
  EXPECT_FALSE(contains(message(), "Info:"));
  EXPECT_EQ(command("status"), 0) << message();
  const std::string text = message();
  ASSERT_GE(text.size(), std::strlen(kLimitNotice));
  EXPECT_EQ(text.substr(text.size() - std::strlen(kLimitNotice)), kLimitNotice);
  EXPECT_TRUE(contains(text, std::string("OK> ") + kLimitNotice)) << "right after the response";
  EXPECT_EQ(command("reset_warn"), 0);
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_FALSE(contains(message(), "Info:"));
  ASSERT_EQ(disconnect(), 0) << message();
}

TEST_F(CameraTest, WarningCountSurvivesReconnect) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("warnings 2"), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(camera::gSession.warningCount.load(), 2);
  ASSERT_EQ(disconnect(), 0) << message();
}

class QuitCommand : public CameraTest, public testing::WithParamInterface<const char*> {};

TEST_P(QuitCommand, IsSentAndEndsTheSession) {
  const std::string line = GetParam();
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command(line.c_str()), 0) << message();
  EXPECT_EQ(message(), "Info: Camera firmware quitted at command: " + line +
                           " \nCamera control dll will clean up sys resouces, please reconnect to "
                           "the camera when it is up.\n");
  expectNothingLeft();
  EXPECT_EQ(linesOnWire(4).at(3), line);
  EXPECT_EQ(command("status"), -14);
  EXPECT_STREQ(message_, kNotReady);
}

INSTANTIATE_TEST_SUITE_P(Lines, QuitCommand, testing::Values("bye", "rc bye"));

TEST_F(CameraTest, SigtermInAResponseEndsTheSession) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("sigterm"), 0) << message();
  const std::string text = message();
  EXPECT_TRUE(contains(text, "SIGTERM")) << text;
  EXPECT_TRUE(contains(text, "Info: Camera firmware quitted at command: sigterm \n")) << text;
  expectNothingLeft();
}

TEST_F(CameraTest, ShellPromptDuringACommandMeansTheFirmwareEnded) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("echo ~ #"), -201);
  EXPECT_STREQ(message_,
               "Error -201: ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to error, please "
               "reboot camera and retry.\n");
  EXPECT_TRUE(camera::sessionExists());
  EXPECT_EQ(camera::gSession.cameraReady.load(), 0);
  // The next command finds the session not ready and ends it.
  EXPECT_EQ(command("status"), -14);
  EXPECT_STREQ(message_, kNotReady);
  expectNothingLeft();
  expectRecovery();
}

TEST_F(CameraTest, AcquisitionMayWaitWithoutLimit) {
  camsim::Scenario scenario = healthy();
  scenario.acqDelay = std::chrono::milliseconds(2500);
  startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("acq", CAMERA_INFINITE), 0) << message();
  EXPECT_TRUE(contains(message(), "acquisition complete")) << message();
  ASSERT_EQ(disconnect(), 0) << message();
}

struct FailureCase {
  const char* name;
  std::function<void(camsim::Scenario&)> fault;
  const char* command;
  int code;
  const char* text;
  bool sessionLeft;
};

class CommandFailure : public CameraTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CommandFailure, ReturnsItsCodeAndRecovers) {
  const FailureCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  c.fault(scenario);
  startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command(c.command, 2000), c.code) << message();
  EXPECT_STREQ(message_, c.text);
  EXPECT_EQ(camera::sessionExists(), c.sessionLeft);
  if (!c.sessionLeft) {
    expectNothingLeft();
    // The session is gone: the next command is refused at once.
    EXPECT_EQ(command("status"), -14);
  }
  expectRecovery();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandFailure,
    testing::Values(
        FailureCase{"Silence", [](camsim::Scenario& s) { s.silentAt = Phase::Command; }, "status",
                    -202,
                    "Error -202: ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry "
                    "with longer timeout value.\n",
                    true},
        FailureCase{"CameraCloses", [](camsim::Scenario& s) { s.closeAt = Phase::Command; },
                    "status", -303,
                    "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; connection closed by camera, "
                    "please reconnect.\nThread return code: -301\n",
                    false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(CameraTest, CommandAfterTheConnectionClosedIsRefused) {
  camsim::Scenario scenario = healthy();
  scenario.closeAt = Phase::Command;
  startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(command("status"), -303) << message();
  // The teardown marked both workers ended: disconnect says so and still ends cleanly.
  EXPECT_EQ(disconnect(), -14);
  EXPECT_STREQ(message_,
               "Error -301: ORVEL_THREAD_CON_CLOSED; please make sure camera connection is not "
               "terminated, or simply reconnect the camera.\n");
  expectNothingLeft();
}

}  // namespace
