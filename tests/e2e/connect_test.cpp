#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "expected_texts.h"

namespace {

using Lines = std::vector<std::string>;

const std::string k28(28, 'a');
const std::string k29(29, 'a');

struct ArgumentCase {
  const char* name;
  const char* ip;
  int port;
  bool wsa;
  bool message;
  const char* login;
  const char* password;
  int timeout;
  int code;
  const char* text;  // exact message; nullptr when none is written
};

class ConnectArguments : public CameraTest, public testing::WithParamInterface<ArgumentCase> {};

// Nothing listens on the test's address: arguments that pass every check reach the
// connection attempt and fail there with -7.
TEST_P(ConnectArguments, AreCheckedInOrderAndTouchNoSession) {
  const ArgumentCase& c = GetParam();
  // "@" stands for this test's address.
  std::string ip = c.ip == nullptr ? "" : c.ip;
  if (!ip.empty() && ip[0] == '@') ip = address_ + ip.substr(1);
  int wsa = -12345;
  std::memset(message_, 'x', sizeof message_);
  message_[sizeof message_ - 1] = '\0';
  const int code =
      _camera_connect(c.ip == nullptr ? nullptr : ip.c_str(), c.port, c.wsa ? &wsa : nullptr,
                      c.message ? message_ : nullptr, c.login, c.password, c.timeout);
  EXPECT_EQ(code, c.code);
  if (c.text != nullptr) {
    EXPECT_STREQ(message_, c.text);
  }
  if (c.code == -3) {
    EXPECT_EQ(wsa, -12345) << "checks do not start the network stack";
  }
  if (c.code == -7) {
    EXPECT_EQ(wsa, 0) << "start-up result stays in *wsaStatus";
  }
  expectNothingLeft();
}

constexpr const char* kNoCameraText =
    "Error -7: ORVEL_ERROR_SOCK_CONNECT; Connection Attempt Failure; Please check Camera Power, "
    "and network settings.\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectArguments,
    testing::Values(
        ArgumentCase{
            .name = "Port22",
            .ip = "@",
            .port = 22,
            .wsa = true,
            .message = true,
            .login = "root",
            .password = "pw",
            .timeout = 2000,
            .code = -3,
            .text = "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\nPlease use "
                    "port 23\n"},
        ArgumentCase{.name = "AllOnesAddress",
                     .ip = "255.255.255.255",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "EmptyAddress",
                     .ip = "",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "NullAddress",
                     .ip = nullptr,
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "ShortAddress",
                     .ip = "1.2.3",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "PartOver255",
                     .ip = "256.1.1.1",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "LeadingBlank",
                     .ip = " 127.0.0.1",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "TwentyFourCharacters",
                     .ip = "127.0.0.1               ",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "AddressBeforePort",
                     .ip = "1.2.3",
                     .port = 22,
                     .wsa = false,
                     .message = true,
                     .login = nullptr,
                     .password = nullptr,
                     .timeout = 0,
                     .code = -3,
                     .text = kIpText},
        ArgumentCase{.name = "NoWsaStatus",
                     .ip = "@",
                     .port = 23,
                     .wsa = false,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid WSAStatus Pointer.\n"},
        ArgumentCase{.name = "NoMessage",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = false,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = nullptr},
        ArgumentCase{.name = "NoLogin",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = nullptr,
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kLoginText},
        ArgumentCase{.name = "Login29",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = k29.c_str(),
                     .password = "pw",
                     .timeout = 2000,
                     .code = -3,
                     .text = kLoginText},
        ArgumentCase{.name = "NoPassword",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = nullptr,
                     .timeout = 2000,
                     .code = -3,
                     .text = kPasswordText},
        ArgumentCase{.name = "Password29",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = k29.c_str(),
                     .timeout = 2000,
                     .code = -3,
                     .text = kPasswordText},
        ArgumentCase{.name = "LoginBeforeTimeout",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = k29.c_str(),
                     .password = "pw",
                     .timeout = 5,
                     .code = -3,
                     .text = kLoginText},
        ArgumentCase{.name = "Timeout1999",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 1999,
                     .code = -3,
                     .text = kTimeoutText},
        ArgumentCase{.name = "TimeoutInfinite",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = -1,
                     .code = -3,
                     .text = kTimeoutText},
        ArgumentCase{.name = "TimeoutZero",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 0,
                     .code = -3,
                     .text = kTimeoutText},
        ArgumentCase{.name = "TimeoutMin",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = INT_MIN,
                     .code = -3,
                     .text = kTimeoutText},
        ArgumentCase{.name = "Timeout2000Accepted",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -7,
                     .text = kNoCameraText},
        ArgumentCase{.name = "TimeoutMaxAccepted",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = INT_MAX,
                     .code = -7,
                     .text = kNoCameraText},
        ArgumentCase{.name = "Login28Accepted",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = k28.c_str(),
                     .password = k28.c_str(),
                     .timeout = 2000,
                     .code = -7,
                     .text = kNoCameraText},
        ArgumentCase{.name = "EmptyCredentialsAccepted",
                     .ip = "@",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "",
                     .password = "",
                     .timeout = 2000,
                     .code = -7,
                     .text = kNoCameraText},
        ArgumentCase{.name = "TrailingBlanksAccepted",
                     .ip = "@  ",
                     .port = 23,
                     .wsa = true,
                     .message = true,
                     .login = "root",
                     .password = "pw",
                     .timeout = 2000,
                     .code = -7,
                     .text = kNoCameraText}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

TEST_F(CameraTest, SecondConnectWhileReadyIsRefusedAndLeavesTheSession) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(connect(), -102);
  EXPECT_STREQ(message_,
               "Error -102: ORVEL_ERROR_ILLEGAL_CALL; Existing Camera Connection in session. NOP, "
               "please try to use the existing connection.\n");
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(camera_->connectionCount(), 1u);
  ASSERT_EQ(disconnect(), 0) << message();
}

struct LoginCase {
  const char* name;
  std::function<void(camsim::Scenario&)> fault;
  int timeout;
  int code;
  const char* text;  // the message starts with this
  bool sessionLeft;  // the call returned at once, leaving the session for disconnect
};

class ConnectOutcome : public CameraTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(ConnectOutcome, ReturnsItsCodeAndRecovers) {
  const LoginCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  c.fault(scenario);
  startCamera(scenario);
  EXPECT_EQ(connect(c.timeout), c.code) << message();
  EXPECT_EQ(message().rfind(c.text, 0), 0u) << message();
  EXPECT_EQ(camera::sessionExists(camera::defaultSession()), c.sessionLeft);
  if (!c.sessionLeft && c.code != 0) {
    EXPECT_EQ(wsa_, 0) << "teardown stores the clean-up result";
    expectNothingLeft();
  }
  if (c.code == 0) {
    ASSERT_EQ(disconnect(), 0) << message();
  }
  expectRecovery();
}

using camsim::Phase;

constexpr const char* kClosed =
    "Error -301: ORVEL_THREAD_CON_CLOSED; connection closed by camera, please reconnect.\n"
    "Thread return code: -301\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectOutcome,
    testing::Values(
        LoginCase{.name = "Healthy",
                  .fault = [](camsim::Scenario&) {},
                  .timeout = kTimeout,
                  .code = 0,
                  .text = "",
                  .sessionLeft = true},
        LoginCase{.name = "PasswordRefusedOnce",
                  .fault = [](camsim::Scenario& s) { s.refuseCorrectPassword = 1; },
                  .timeout = kTimeout,
                  .code = 0,
                  .text = "",
                  .sessionLeft = true},
        LoginCase{
            .name = "PasswordRefusedTwice",
            .fault = [](camsim::Scenario& s) { s.refuseCorrectPassword = 2; },
            .timeout = kTimeout,
            .code = -3,
            .text = "Error -3: ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check "
                    "login info.\n",
            .sessionLeft = false},
        LoginCase{
            .name = "AppMissing",
            .fault = [](camsim::Scenario& s) { s.appMissing = true; },
            .timeout = kTimeout,
            .code = -205,
            .text = "Error -205: ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please "
                    "make sure no other control session is running or Camera app_main is not "
                    "already running.\n",
            .sessionLeft = true},
        LoginCase{.name = "SilentAtNegotiation",
                  .fault = [](camsim::Scenario& s) { s.silentAt = Phase::Negotiation; },
                  .timeout = 2000,
                  .code = -202,
                  .text = kTimedOut,
                  .sessionLeft = false},
        LoginCase{.name = "SilentAtLogin",
                  .fault = [](camsim::Scenario& s) { s.silentAt = Phase::Login; },
                  .timeout = 2000,
                  .code = -202,
                  .text = kTimedOut,
                  .sessionLeft = false},
        LoginCase{.name = "SilentAtPassword",
                  .fault = [](camsim::Scenario& s) { s.silentAt = Phase::Password; },
                  .timeout = 2000,
                  .code = -202,
                  .text = kTimedOut,
                  .sessionLeft = false},
        LoginCase{.name = "SilentAtShell",
                  .fault = [](camsim::Scenario& s) { s.silentAt = Phase::Shell; },
                  .timeout = 2000,
                  .code = -202,
                  .text = kTimedOut,
                  .sessionLeft = false},
        LoginCase{.name = "SilentAtAppStart",
                  .fault = [](camsim::Scenario& s) { s.silentAt = Phase::AppStart; },
                  .timeout = 2000,
                  .code = -202,
                  .text = kTimedOut,
                  .sessionLeft = true},
        LoginCase{.name = "CloseAtLogin",
                  .fault = [](camsim::Scenario& s) { s.closeAt = Phase::Login; },
                  .timeout = kTimeout,
                  .code = -303,
                  .text = kClosed,
                  .sessionLeft = false},
        LoginCase{.name = "CloseAtPassword",
                  .fault = [](camsim::Scenario& s) { s.closeAt = Phase::Password; },
                  .timeout = kTimeout,
                  .code = -303,
                  .text = kClosed,
                  .sessionLeft = false},
        LoginCase{.name = "CloseAtShell",
                  .fault = [](camsim::Scenario& s) { s.closeAt = Phase::Shell; },
                  .timeout = kTimeout,
                  .code = -303,
                  .text = kClosed,
                  .sessionLeft = false},
        LoginCase{.name = "CloseAtAppStart",
                  .fault = [](camsim::Scenario& s) { s.closeAt = Phase::AppStart; },
                  .timeout = kTimeout,
                  .code = -303,
                  .text = kClosed,
                  .sessionLeft = false},
        LoginCase{.name = "FloodAtLogin",
                  .fault = [](camsim::Scenario& s) { s.floodAt = Phase::Login; },
                  .timeout = kTimeout,
                  .code = -303,
                  .text = "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, please "
                          "retry.\nThread return code: -302\n",
                  .sessionLeft = false},
        LoginCase{.name = "AppPromptSplit",
                  .fault =
                      [](camsim::Scenario& s) {
                        s.splitMarker = "OK>";
                        s.splitAt = Phase::AppStart;
                      },
                  .timeout = kTimeout,
                  .code = 0,
                  .text = "",
                  .sessionLeft = true},
        LoginCase{.name = "NulAfterEveryCr",
                  .fault = [](camsim::Scenario& s) { s.nulAfterCrAt = Phase::Any; },
                  .timeout = kTimeout,
                  .code = 0,
                  .text = "",
                  .sessionLeft = true},
        LoginCase{.name = "IacInText",
                  .fault = [](camsim::Scenario& s) { s.iacInTextAt = Phase::Any; },
                  .timeout = kTimeout,
                  .code = 0,
                  .text = "",
                  .sessionLeft = true},
        LoginCase{.name = "UnknownOptions",
                  .fault = [](camsim::Scenario& s) { s.unknownOptionsAt = Phase::Negotiation; },
                  .timeout = kTimeout,
                  .code = 0,
                  .text = "",
                  .sessionLeft = true}),
    [](const testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

TEST_F(CameraTest, WrongPasswordIsAnsweredTwiceThenRefused) {
  camsim::Scenario scenario = healthy();
  scenario.refuseCorrectPassword = 5;
  camsim::Server& camera = startCamera(scenario);
  EXPECT_EQ(connect(), -3) << message();
  ASSERT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
  EXPECT_EQ(camera.lines(0), (Lines{kLogin, kPassword, kLogin, kPassword}));
}

TEST_F(CameraTest, LateAppPromptMakesALeftSessionReady) {
  camsim::Scenario scenario = healthy();
  scenario.delayAt = Phase::AppStart;
  scenario.delay = std::chrono::milliseconds(2600);
  startCamera(scenario);
  EXPECT_EQ(connect(2000), -202) << message();
  ASSERT_TRUE(camera::sessionExists(camera::defaultSession()));
  // The prompt arrives after the call gave up: the session becomes ready by itself.
  for (int i = 0; i < 40 && camera::defaultSession().state.cameraReady.load() != 1; ++i) {
    platform::sleepMs(50);
  }
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_TRUE(contains(message(), "OK>")) << message();
  ASSERT_EQ(disconnect(), 0) << message();
}

TEST_F(CameraTest, SessionLeftByAFailedConnectIsEndedByTheNextConnect) {
  camsim::Scenario scenario = healthy();
  scenario.appMissing = true;
  camsim::Server& camera = startCamera(scenario);
  ASSERT_EQ(connect(), -205) << message();
  EXPECT_EQ(testsupport::libraryThreadsSettled(2), 2);
  camera.setScenario(healthy());
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_TRUE(camera.waitForClose(0, std::chrono::seconds(5))) << "the old connection is closed";
  EXPECT_EQ(testsupport::libraryThreadsSettled(2), 2);
  ASSERT_EQ(disconnect(), 0) << message();
  expectNothingLeft();
}

TEST_F(CameraTest, PasswordNeitherInTheMessageNorLeftInTheLine) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_FALSE(contains(message(), kPassword));
  EXPECT_FALSE(contains(camera::defaultSession().state.txLine, kPassword));
  ASSERT_EQ(disconnect(), 0) << message();
}

}  // namespace
