#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera_fixture.h"
#include "control/session.h"
#include "expected_texts.h"

namespace {

using camsim::Phase;
using Lines = std::vector<std::string>;

const std::string k28 = "echo " + std::string(23, 'x');
const std::string k29 = "echo " + std::string(24, 'x');

struct ArgumentCase {
  const char* name;
  const char* command;
  int timeout;
  int code;
  const char* text;  // exact message; nullptr when none is written
  bool message = true;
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

constexpr bool kNoMessage = false;

INSTANTIATE_TEST_SUITE_P(
    Table, CommandArguments,
    testing::ValuesIn(std::vector<ArgumentCase>{
        // name, command line, time limit, code, message (and whether a buffer is passed)
        {"Null", nullptr, 2000, CAMERA_ERR_ARG_INVALID, kInvalidCommand},
        {"Capital", "Status", 2000, CAMERA_ERR_ARG_INVALID, kInvalidCommand},
        {"Digit", "1status", 2000, CAMERA_ERR_ARG_INVALID, kInvalidCommand},
        {"Empty", "", 2000, CAMERA_ERR_ARG_INVALID, kInvalidCommand},
        {"TooLong", k29.c_str(), 2000, CAMERA_ERR_ARG_INVALID, kCommandTooLong},
        {"NoMessage", "status", 2000, CAMERA_ERR_ARG_INVALID, nullptr, kNoMessage},
        {"AcqShortTimeout", "acq", 100, CAMERA_ERR_ARG_INVALID, kTimeoutOrInfiniteText},
        {"AcqMinTimeout", "ac", INT_MIN, CAMERA_ERR_ARG_INVALID, kTimeoutOrInfiniteText},
        {"OtherInfinite", "status", CAMERA_INFINITE, CAMERA_ERR_ARG_INVALID, kTimeoutText},
        {"Other1999", "status", 1999, CAMERA_ERR_ARG_INVALID, kTimeoutText},
        {"AcqInfiniteAccepted", "acq", CAMERA_INFINITE, CAMERA_ERR_NOT_READY, kNotReady},
        {"Other2000Accepted", "status", 2000, CAMERA_ERR_NOT_READY, kNotReady},
        {"Max28Accepted", k28.c_str(), INT_MAX, CAMERA_ERR_NOT_READY, kNotReady}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

struct ResponseCase {
  const char* name;
  CameraFault fault;
  const char* command;
  int code;  // the camera's result for the command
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

constexpr const char* kCutNotice = "Info: Response longer than the message buffer; ";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandResponse,
    testing::ValuesIn(std::vector<ResponseCase>{
        // name, the camera's fault, command line, result, a part of the message
        {"Plain", noFault, "status", 0, "sensor: ready"},
        {"Error", noFault, "err 7", 7, "Error 7: simulated error"},
        {"ErrorThreeDigits", noFault, "err 123", 123, "Error 123:"},
        {"NegativeTwoDigits", noFault, "err -12", -12, "Error -12:"},
        {"NegativeError", noFault, "err -5", -5, "Error -5:"},
        {"Warning", noFault, "warn 3", 3, "Warning 3:"},
        {"ErrorWithoutDigit", noFault, "echo Error: none", -1, "Error: none"},
        {"UnknownCommand", noFault, "frobnicate", 1, "Error 1: unknown command"},
        {"EngPrompt", noFault, "eng", 0, "ENG>"},
        {"FactPrompt", noFault, "fact", 0, "FACT>"},
        {"LongestLine", noFault, k28.c_str(), 0, "xxxxxxxxxxxxxxxxxxxxxxx"},
        {"NearlyFullBuffer", noFault, "flood 6300", 0, "OK>"},
        // Longer than the buffer: the session stays, the text says it was cut.
        {"LongerThanTheBuffer", noFault, "flood 20000", 0, kCutNotice},
        {"FloodBeforeTheAnswer", [](camsim::Scenario& s) { s.floodAt = Phase::Command; }, "status",
         0, kCutNotice},
        {"PromptSplit",
         [](camsim::Scenario& s) {
           s.splitMarker = "OK>";
           s.splitAt = Phase::Command;
         },
         "status", 0, "OK>"},
        {"ResultLineSplit",
         [](camsim::Scenario& s) {
           s.splitMarker = "Error 7:";
           s.splitOffset = 4;
           s.splitAt = Phase::Command;
         },
         "err 7", 7, "Error 7:"},
        {"Drip", [](camsim::Scenario& s) { s.dripAt = Phase::Command; }, "status", 0,
         "sensor: ready"},
        {"NulAfterCr", [](camsim::Scenario& s) { s.nulAfterCrAt = Phase::Command; }, "status", 0,
         "sensor: ready\r\n"},
        {"IacInText", [](camsim::Scenario& s) { s.iacInTextAt = Phase::Command; }, "status", 0,
         "ready\xff\r\n"},
        // Far more telnet bytes than the search window before the text and its prompt.
        {"IacNopStorm",
         [](camsim::Scenario& s) {
           s.iacNopStormAt = Phase::Command;
           s.iacNopStormCount = 1500;
         },
         "status", 0, "sensor: ready"},
        {"NulStorm", [](camsim::Scenario& s) { s.nulStormAt = Phase::Command; }, "status", 0,
         "sensor: ready"},
        {"PromptSeparate",
         [](camsim::Scenario& s) {
           s.separatePromptAt = Phase::Command;
           s.separatePromptPause = std::chrono::milliseconds(30);
         },
         "status", 0, "sensor: ready"}}),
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
  EXPECT_EQ(command("status"), CAMERA_ERR_MUTEX_TIMEOUT) << message();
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
  EXPECT_EQ(command("status"), CAMERA_ERR_NOT_READY);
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
  EXPECT_EQ(command("echo ~ #"), CAMERA_ERR_WAIT_ABORT);
  EXPECT_STREQ(message_,
               "Error -201: ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to error, please "
               "reboot camera and retry.\n");
  EXPECT_TRUE(camera::sessionExists(camera::defaultSession()));
  EXPECT_EQ(camera::defaultSession().state.cameraReady.load(), 0);
  // The next command finds the session not ready and ends it.
  EXPECT_EQ(command("status"), CAMERA_ERR_NOT_READY);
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
  CameraFault fault;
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
    EXPECT_EQ(command("status"), CAMERA_ERR_NOT_READY);
  }
  expectRecovery();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandFailure,
    testing::ValuesIn(std::vector<FailureCase>{
        // name, the camera's fault, command line, code, message, session afterwards
        {"Silence", silentAt(Phase::Command), "status", CAMERA_ERR_TIMEOUT, kTimedOut, true},
        {"CameraCloses", closeAt(Phase::Command), "status", CAMERA_ERR_THREAD_RETURNED,
         kCommandClosed, false}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The camera needs its pause between a prompt and the next line: a command line and
// disconnect's "bye" reach it no sooner than 100 ms after the call began (a lower bound
// only: how much later is the benchmarks' business).
TEST_F(CameraTest, LinesReachTheCameraNoSoonerThanThePauseAfterTheCall) {
  using Clock = std::chrono::steady_clock;
  // When camsim received each line; shared with the camera's threads, which may log after
  // this test's frame has gone.
  struct Arrivals {
    std::mutex lock;
    std::map<std::string, Clock::time_point> at;
  };
  const auto arrivals = std::make_shared<Arrivals>();
  camera_ =
      std::make_unique<camsim::Server>(address_, healthy(), [arrivals](const std::string& log) {
        const Clock::time_point now = Clock::now();
        const std::string marker = "] recv line: ";
        const size_t found = log.find(marker);
        if (found == std::string::npos) return;
        const std::lock_guard guard(arrivals->lock);
        arrivals->at.emplace(log.substr(found + marker.size()), now);
      });
  ASSERT_EQ(connect(), 0) << message();
  const Clock::time_point commandCalled = Clock::now();
  EXPECT_EQ(command("status"), 0) << message();
  const Clock::time_point disconnectCalled = Clock::now();
  EXPECT_EQ(disconnect(), 0) << message();
  const std::lock_guard guard(arrivals->lock);
  for (const auto& [line, called] :
       {std::pair{"status", commandCalled}, {"bye", disconnectCalled}}) {
    ASSERT_EQ(arrivals->at.count(line), 1u) << line;
    EXPECT_GE(arrivals->at[line] - called, std::chrono::milliseconds(camera::kLinePauseMs)) << line;
  }
}

// A command's limit starts when its pause ends: against a silent camera the command, and the
// next one waiting for the prompt the first still owes, each end no sooner than their limit
// plus the pause after the call.
TEST_F(CameraTest, ACommandsLimitStartsWhenItsPauseEnds) {
  using Clock = std::chrono::steady_clock;
  camsim::Scenario scenario = healthy();
  scenario.silentAt = Phase::Command;
  startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  constexpr int kLimitMs = 2000;
  for (const char* text : {kTimedOut, kPreviousUnfinished}) {
    const Clock::time_point called = Clock::now();
    EXPECT_EQ(command("status", kLimitMs), CAMERA_ERR_TIMEOUT) << message();
    EXPECT_GE(Clock::now() - called, std::chrono::milliseconds(kLimitMs + camera::kLinePauseMs))
        << text;
    EXPECT_STREQ(message_, text);
  }
}

TEST_F(CameraTest, CommandAfterTheConnectionClosedIsRefused) {
  camsim::Scenario scenario = healthy();
  scenario.closeAt = Phase::Command;
  startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(command("status"), CAMERA_ERR_THREAD_RETURNED) << message();
  // The teardown marked both workers ended: disconnect says so and still ends cleanly.
  EXPECT_EQ(disconnect(), CAMERA_ERR_NOT_READY);
  EXPECT_STREQ(message_, kDisconnectClosed);
  expectNothingLeft();
}

}  // namespace
