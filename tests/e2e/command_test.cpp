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
    testing::Values(ArgumentCase{.name = "Null",
                                 .command = nullptr,
                                 .message = true,
                                 .timeout = 2000,
                                 .code = -3,
                                 .text = kInvalidCommand},
                    ArgumentCase{.name = "Capital",
                                 .command = "Status",
                                 .message = true,
                                 .timeout = 2000,
                                 .code = -3,
                                 .text = kInvalidCommand},
                    ArgumentCase{.name = "Digit",
                                 .command = "1status",
                                 .message = true,
                                 .timeout = 2000,
                                 .code = -3,
                                 .text = kInvalidCommand},
                    ArgumentCase{.name = "Empty",
                                 .command = "",
                                 .message = true,
                                 .timeout = 2000,
                                 .code = -3,
                                 .text = kInvalidCommand},
                    ArgumentCase{
                        .name = "TooLong",
                        .command = k29.c_str(),
                        .message = true,
                        .timeout = 2000,
                        .code = -3,
                        .text = "Error -3: ORVEL_ERROR_ARG_INVALID; Command line is too long.\n"},
                    ArgumentCase{.name = "NoMessage",
                                 .command = "status",
                                 .message = false,
                                 .timeout = 2000,
                                 .code = -3,
                                 .text = nullptr},
                    ArgumentCase{.name = "AcqShortTimeout",
                                 .command = "acq",
                                 .message = true,
                                 .timeout = 100,
                                 .code = -3,
                                 .text = kTimeoutOrInfiniteText},
                    ArgumentCase{.name = "AcqMinTimeout",
                                 .command = "ac",
                                 .message = true,
                                 .timeout = INT_MIN,
                                 .code = -3,
                                 .text = kTimeoutOrInfiniteText},
                    ArgumentCase{.name = "OtherInfinite",
                                 .command = "status",
                                 .message = true,
                                 .timeout = -1,
                                 .code = -3,
                                 .text = kTimeoutText},
                    ArgumentCase{.name = "Other1999",
                                 .command = "status",
                                 .message = true,
                                 .timeout = 1999,
                                 .code = -3,
                                 .text = kTimeoutText},
                    ArgumentCase{.name = "AcqInfiniteAccepted",
                                 .command = "acq",
                                 .message = true,
                                 .timeout = -1,
                                 .code = -14,
                                 .text = kNotReady},
                    ArgumentCase{.name = "Other2000Accepted",
                                 .command = "status",
                                 .message = true,
                                 .timeout = 2000,
                                 .code = -14,
                                 .text = kNotReady},
                    ArgumentCase{.name = "Max28Accepted",
                                 .command = k28.c_str(),
                                 .message = true,
                                 .timeout = INT_MAX,
                                 .code = -14,
                                 .text = kNotReady}),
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
  EXPECT_EQ(camera::defaultSession().state.cameraReady.load(), 1);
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
        ResponseCase{.name = "Plain",
                     .fault = none,
                     .command = "status",
                     .code = 0,
                     .contains = "sensor: ready"},
        ResponseCase{.name = "Error",
                     .fault = none,
                     .command = "err 7",
                     .code = 7,
                     .contains = "Error 7: simulated error"},
        ResponseCase{.name = "ErrorThreeDigits",
                     .fault = none,
                     .command = "err 123",
                     .code = 123,
                     .contains = "Error 123:"},
        ResponseCase{.name = "NegativeTwoDigits",
                     .fault = none,
                     .command = "err -12",
                     .code = -12,
                     .contains = "Error -12:"},
        ResponseCase{.name = "NegativeError",
                     .fault = none,
                     .command = "err -5",
                     .code = -5,
                     .contains = "Error -5:"},
        ResponseCase{.name = "Warning",
                     .fault = none,
                     .command = "warn 3",
                     .code = 3,
                     .contains = "Warning 3:"},
        ResponseCase{.name = "ErrorWithoutDigit",
                     .fault = none,
                     .command = "echo Error: none",
                     .code = -1,
                     .contains = "Error: none"},
        ResponseCase{.name = "UnknownCommand",
                     .fault = none,
                     .command = "frobnicate",
                     .code = 1,
                     .contains = "Error 1: unknown command"},
        ResponseCase{
            .name = "EngPrompt", .fault = none, .command = "eng", .code = 0, .contains = "ENG>"},
        ResponseCase{
            .name = "FactPrompt", .fault = none, .command = "fact", .code = 0, .contains = "FACT>"},
        ResponseCase{.name = "LongestLine",
                     .fault = none,
                     .command = k28.c_str(),
                     .code = 0,
                     .contains = "xxxxxxxxxxxxxxxxxxxxxxx"},
        ResponseCase{.name = "NearlyFullBuffer",
                     .fault = none,
                     .command = "flood 6300",
                     .code = 0,
                     .contains = "OK>"},
        // Longer than the buffer: the session stays, the text says it was cut.
        ResponseCase{.name = "LongerThanTheBuffer",
                     .fault = none,
                     .command = "flood 20000",
                     .code = 0,
                     .contains = "Info: Response longer than the message buffer; "},
        ResponseCase{.name = "FloodBeforeTheAnswer",
                     .fault = [](camsim::Scenario& s) { s.floodAt = Phase::Command; },
                     .command = "status",
                     .code = 0,
                     .contains = "Info: Response longer than the message buffer; "},
        ResponseCase{.name = "PromptSplit",
                     .fault =
                         [](camsim::Scenario& s) {
                           s.splitMarker = "OK>";
                           s.splitAt = Phase::Command;
                         },
                     .command = "status",
                     .code = 0,
                     .contains = "OK>"},
        ResponseCase{.name = "ResultLineSplit",
                     .fault =
                         [](camsim::Scenario& s) {
                           s.splitMarker = "Error 7:";
                           s.splitOffset = 4;
                           s.splitAt = Phase::Command;
                         },
                     .command = "err 7",
                     .code = 7,
                     .contains = "Error 7:"},
        ResponseCase{.name = "Drip",
                     .fault = [](camsim::Scenario& s) { s.dripAt = Phase::Command; },
                     .command = "status",
                     .code = 0,
                     .contains = "sensor: ready"},
        ResponseCase{.name = "NulAfterCr",
                     .fault = [](camsim::Scenario& s) { s.nulAfterCrAt = Phase::Command; },
                     .command = "status",
                     .code = 0,
                     .contains = "sensor: ready\r\n"},
        ResponseCase{.name = "IacInText",
                     .fault = [](camsim::Scenario& s) { s.iacInTextAt = Phase::Command; },
                     .command = "status",
                     .code = 0,
                     .contains = "ready\xff\r\n"},
        // Far more telnet bytes than the search window before the text and its prompt.
        ResponseCase{.name = "IacNopStorm",
                     .fault =
                         [](camsim::Scenario& s) {
                           s.iacNopStormAt = Phase::Command;
                           s.iacNopStormCount = 1500;
                         },
                     .command = "status",
                     .code = 0,
                     .contains = "sensor: ready"},
        ResponseCase{.name = "NulStorm",
                     .fault = [](camsim::Scenario& s) { s.nulStormAt = Phase::Command; },
                     .command = "status",
                     .code = 0,
                     .contains = "sensor: ready"},
        ResponseCase{.name = "PromptSeparate",
                     .fault =
                         [](camsim::Scenario& s) {
                           s.separatePromptAt = Phase::Command;
                           s.separatePromptPause = std::chrono::milliseconds(30);
                         },
                     .command = "status",
                     .code = 0,
                     .contains = "sensor: ready"}),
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
  camera::defaultSession().state.warningCount = 1500;
  camera::defaultSession().state.warningLimitReached = 1;
  EXPECT_EQ(command("reset_warn"), 0);
  EXPECT_STREQ(message_, "");
  EXPECT_EQ(camera::defaultSession().state.warningCount.load(), 0);
  EXPECT_EQ(camera::defaultSession().state.warningLimitReached.load(), 0);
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
  camera::defaultSession().state.warningCount = 999;
  EXPECT_EQ(command("warnings 3"), 0) << message();
  EXPECT_EQ(camera::defaultSession().state.warningCount.load(), 1002);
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
  EXPECT_EQ(camera::defaultSession().state.warningCount.load(), 2);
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

INSTANTIATE_TEST_SUITE_P(Lines, QuitCommand, testing::Values("bye", "rc bye"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "bye" ? "Bye" : "RcBye";
                         });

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
  EXPECT_TRUE(camera::sessionExists(camera::defaultSession()));
  EXPECT_EQ(camera::defaultSession().state.cameraReady.load(), 0);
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
  EXPECT_EQ(camera::sessionExists(camera::defaultSession()), c.sessionLeft);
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
        FailureCase{
            .name = "Silence",
            .fault = [](camsim::Scenario& s) { s.silentAt = Phase::Command; },
            .command = "status",
            .code = -202,
            .text = "Error -202: ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry "
                    "with longer timeout value.\n",
            .sessionLeft = true},
        FailureCase{
            .name = "CameraCloses",
            .fault = [](camsim::Scenario& s) { s.closeAt = Phase::Command; },
            .command = "status",
            .code = -303,
            .text = "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; connection closed by camera, "
                    "please reconnect.\nThread return code: -301\n",
            .sessionLeft = false}),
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
