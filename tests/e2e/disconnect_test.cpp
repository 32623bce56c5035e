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
  EXPECT_EQ(_camera_disconnect(&wsa_, message_, kTimeout), -14);
  EXPECT_STREQ(message_,
               "Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; No camera session to disconnect.\n");
  EXPECT_EQ(wsa_, 77);
  EXPECT_EQ(_camera_disconnect(nullptr, nullptr, kTimeout), -3);
  EXPECT_EQ(_camera_disconnect(nullptr, message_, 10), -3);
}

TEST_F(CameraTest, DisconnectToleratesAMissingStatusPointer) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(_camera_disconnect(nullptr, message_, kTimeout), 0) << message();
  expectNothingLeft();
}

struct DisconnectCase {
  const char* name;
  std::function<void(camsim::Scenario&)> fault;
  int timeout;
  bool withMessage;
  int code;
  const char* text;  // exact message, when one is written
  bool byeSent;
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

INSTANTIATE_TEST_SUITE_P(
    Table, DisconnectRoad,
    testing::Values(
        DisconnectCase{.name = "Polite",
                       .fault = [](camsim::Scenario&) {},
                       .timeout = kTimeout,
                       .withMessage = true,
                       .code = 0,
                       .text = nullptr,
                       .byeSent = true},
        DisconnectCase{
            .name = "ShortTimeout",
            .fault = [](camsim::Scenario&) {},
            .timeout = 500,
            .withMessage = true,
            .code = -3,
            .text = "Error -3: Invalid timeout value.\nORVEL_ERROR_ARG_INVALID; Please set a "
                    "positive integer [millisecond] great or equal to 2000.\n",
            .byeSent = false},
        DisconnectCase{.name = "InfiniteTimeout",
                       .fault = [](camsim::Scenario&) {},
                       .timeout = -1,
                       .withMessage = true,
                       .code = -3,
                       .text = nullptr,
                       .byeSent = false},
        DisconnectCase{.name = "NoMessage",
                       .fault = [](camsim::Scenario&) {},
                       .timeout = kTimeout,
                       .withMessage = false,
                       .code = -3,
                       .text = nullptr,
                       .byeSent = false},
        DisconnectCase{.name = "ShellPromptNeverReturns",
                       .fault = [](camsim::Scenario& s) { s.silentAt = Phase::Bye; },
                       .timeout = 2000,
                       .withMessage = true,
                       .code = -202,
                       .text = kForceClosed,
                       .byeSent = true},
        // The end of the connection is seen at once, not after the whole limit.
        DisconnectCase{
            .name = "CameraClosesOnBye",
            .fault = [](camsim::Scenario& s) { s.closeAt = Phase::Bye; },
            .timeout = 10000,
            .withMessage = true,
            .code = -14,
            .text = "Error -301: ORVEL_THREAD_CON_CLOSED; please make sure camera connection is "
                    "not terminated, or simply reconnect the camera.\n",
            .byeSent = true,
            .within = 2000},
        DisconnectCase{
            .name = "CameraKeepsTheConnectionAfterExit",
            .fault = [](camsim::Scenario& s) { s.keepOpenAfterExit = true; },
            .timeout = 2000,
            .withMessage = true,
            .code = -202,
            .text = "Error -202: ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; "
                    "Force disconnected.\n",
            .byeSent = true},
        DisconnectCase{
            .name = "SilentAtExit",
            .fault = [](camsim::Scenario& s) { s.silentAt = Phase::Exit; },
            .timeout = 2000,
            .withMessage = true,
            .code = -202,
            .text = "Error -202: ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; "
                    "Force disconnected.\n",
            .byeSent = true}),
    [](const testing::TestParamInfo<DisconnectCase>& info) { return info.param.name; });

TEST_F(CameraTest, DisconnectAfterAFailedConnectLeftTheSession) {
  camsim::Scenario scenario = healthy();
  scenario.appMissing = true;
  startCamera(scenario);
  ASSERT_EQ(connect(), -205) << message();
  // At the shell, "bye" is an unknown command answered with the prompt: the polite road works.
  EXPECT_EQ(disconnect(), 0) << message();
  expectNothingLeft();
  expectRecovery();
}

TEST_F(CameraTest, SecondDisconnectIsRefusedAndTouchesNothing) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(disconnect(), -14);
  expectNothingLeft();
  expectRecovery();
}

}  // namespace
