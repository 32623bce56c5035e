#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "expected_texts.h"

namespace {

using camsim::Phase;
using Clock = std::chrono::steady_clock;

TEST_F(CameraTest, DisconnectReturnsThePartingTextAndTheCleanupResult) {
  camsim::Server& camera = startCamera();
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(wsa_, 0);
  EXPECT_TRUE(contains(message(), "app_main: bye")) << message();
  EXPECT_TRUE(contains(message(), "~ #")) << message();
  ASSERT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
  EXPECT_FALSE(camera.clientClosedFirst(0)) << "the camera closes after exit";
  expectNothingLeft();
}

TEST_F(CameraTest, DisconnectWithoutSessionTouchesNothing) {
  wsa_ = 77;
  EXPECT_EQ(_camera_disconnect(&wsa_, message_, kTimeout), CAMERA_ERR_NOT_READY);
  EXPECT_STREQ(message_,
               "Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; No camera session to disconnect.\n");
  EXPECT_EQ(wsa_, 77);
  EXPECT_EQ(_camera_disconnect(nullptr, nullptr, kTimeout), CAMERA_ERR_ARG_INVALID);
  EXPECT_EQ(_camera_disconnect(nullptr, message_, 10), CAMERA_ERR_ARG_INVALID);
}

TEST_F(CameraTest, DisconnectToleratesAMissingStatusPointer) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(_camera_disconnect(nullptr, message_, kTimeout), 0) << message();
  expectNothingLeft();
}

struct DisconnectCase {
  const char* name;
  CameraFault fault;
  int timeout;
  int code;
  const char* text;  // exact message, when one is written
  bool byeSent;
  bool withMessage = true;
  int within = 0;  // ms the call may take at most; 0: a small multiple of its limit
};

class DisconnectRoad : public CameraTest, public testing::WithParamInterface<DisconnectCase> {};

// Disconnect always ends the session, within a small multiple of its time limit.
TEST_P(DisconnectRoad, EndsTheSessionWhateverHappens) {
  const DisconnectCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  c.fault(scenario);
  camsim::Server& camera = startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  const auto started = Clock::now();
  wsa_ = -12345;
  EXPECT_EQ(_camera_disconnect(&wsa_, c.withMessage ? message_ : nullptr, c.timeout), c.code)
      << message();
  const auto took = Clock::now() - started;
  EXPECT_LT(took, std::chrono::milliseconds(c.within > 0 ? c.within
                                                         : 3 * std::max(c.timeout, 2000) + 1000));
  if (c.text != nullptr) {
    EXPECT_STREQ(message_, c.text);
  }
  EXPECT_EQ(wsa_, 0);
  expectNothingLeft();
  ASSERT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
  const std::vector<std::string> lines = camera.lines(0);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "bye") != lines.end(), c.byeSent);
  expectRecovery();
}

constexpr bool kByeSent = true, kNoBye = false;
constexpr bool kMessage = true, kNoMessage = false;

INSTANTIATE_TEST_SUITE_P(
    Table, DisconnectRoad,
    testing::ValuesIn(std::vector<DisconnectCase>{
        // name, the camera's fault, time limit, code, message, whether "bye" went out
        {"Polite", noFault, kTimeout, CAMERA_OK, nullptr, kByeSent},
        {"ShortTimeout", noFault, 500, CAMERA_ERR_ARG_INVALID, kTimeoutText, kNoBye},
        {"InfiniteTimeout", noFault, CAMERA_INFINITE, CAMERA_ERR_ARG_INVALID, nullptr, kNoBye},
        {"NoMessage", noFault, kTimeout, CAMERA_ERR_ARG_INVALID, nullptr, kNoBye, kNoMessage},
        {"ShellPromptNeverReturns", silentAt(Phase::Bye), 2000, CAMERA_ERR_TIMEOUT, kForceClosed,
         kByeSent},
        // The end of the connection is seen at once (within 2000 ms), not after the whole limit.
        {"CameraClosesOnBye", closeAt(Phase::Bye), 10000, CAMERA_ERR_NOT_READY, kDisconnectClosed,
         kByeSent, kMessage, 2000},
        {"CameraKeepsTheConnectionAfterExit",
         [](camsim::Scenario& s) { s.keepOpenAfterExit = true; }, 2000, CAMERA_ERR_TIMEOUT,
         kForceDisconnected, kByeSent},
        {"SilentAtExit", silentAt(Phase::Exit), 2000, CAMERA_ERR_TIMEOUT, kForceDisconnected,
         kByeSent}}),
    [](const testing::TestParamInfo<DisconnectCase>& info) { return info.param.name; });

TEST_F(CameraTest, DisconnectAfterAFailedConnectLeftTheSession) {
  camsim::Scenario scenario = healthy();
  scenario.appMissing = true;
  startCamera(scenario);
  ASSERT_EQ(connect(), CAMERA_ERR_WAIT_SEQUENCE) << message();
  // At the shell, "bye" is an unknown command answered with the prompt: the polite road works.
  EXPECT_EQ(disconnect(), 0) << message();
  expectNothingLeft();
  expectRecovery();
}

TEST_F(CameraTest, SecondDisconnectIsRefusedAndTouchesNothing) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(disconnect(), CAMERA_ERR_NOT_READY);
  expectNothingLeft();
  expectRecovery();
}

}  // namespace
