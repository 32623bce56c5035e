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
  const int code = _camera_connect(c.ip == nullptr ? nullptr : ip.c_str(), c.port,
                                   c.wsa ? &wsa : nullptr, c.message ? message_ : nullptr,
                                   c.login, c.password, c.timeout);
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
        ArgumentCase{"Port22", "@", 22, true, true, "root", "pw", 2000, -3,
                     "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\nPlease use "
                     "port 23\n"},
        ArgumentCase{"AllOnesAddress", "255.255.255.255", 23, true, true, "root", "pw", 2000, -3,
                     kIpText},
        ArgumentCase{"EmptyAddress", "", 23, true, true, "root", "pw", 2000, -3, kIpText},
        ArgumentCase{"NullAddress", nullptr, 23, true, true, "root", "pw", 2000, -3, kIpText},
        ArgumentCase{"ShortAddress", "1.2.3", 23, true, true, "root", "pw", 2000, -3, kIpText},
        ArgumentCase{"PartOver255", "256.1.1.1", 23, true, true, "root", "pw", 2000, -3, kIpText},
        ArgumentCase{"LeadingBlank", " 127.0.0.1", 23, true, true, "root", "pw", 2000, -3,
                     kIpText},
        ArgumentCase{"TwentyFourCharacters", "127.0.0.1               ", 23, true, true, "root",
                     "pw", 2000, -3, kIpText},
        ArgumentCase{"AddressBeforePort", "1.2.3", 22, false, true, nullptr, nullptr, 0, -3,
                     kIpText},
        ArgumentCase{"NoWsaStatus", "@", 23, false, true, "root", "pw", 2000, -3,
                     "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid WSAStatus Pointer.\n"},
        ArgumentCase{"NoMessage", "@", 23, true, false, "root", "pw", 2000, -3, nullptr},
        ArgumentCase{"NoLogin", "@", 23, true, true, nullptr, "pw", 2000, -3, kLoginText},
        ArgumentCase{"Login29", "@", 23, true, true, k29.c_str(), "pw", 2000, -3, kLoginText},
        ArgumentCase{"NoPassword", "@", 23, true, true, "root", nullptr, 2000, -3, kPasswordText},
        ArgumentCase{"Password29", "@", 23, true, true, "root", k29.c_str(), 2000, -3,
                     kPasswordText},
        ArgumentCase{"LoginBeforeTimeout", "@", 23, true, true, k29.c_str(), "pw", 5, -3,
                     kLoginText},
        ArgumentCase{"Timeout1999", "@", 23, true, true, "root", "pw", 1999, -3, kTimeoutText},
        ArgumentCase{"TimeoutInfinite", "@", 23, true, true, "root", "pw", -1, -3, kTimeoutText},
        ArgumentCase{"TimeoutZero", "@", 23, true, true, "root", "pw", 0, -3, kTimeoutText},
        ArgumentCase{"TimeoutMin", "@", 23, true, true, "root", "pw", INT_MIN, -3, kTimeoutText},
        ArgumentCase{"Timeout2000Accepted", "@", 23, true, true, "root", "pw", 2000, -7,
                     kNoCameraText},
        ArgumentCase{"TimeoutMaxAccepted", "@", 23, true, true, "root", "pw", INT_MAX, -7,
                     kNoCameraText},
        ArgumentCase{"Login28Accepted", "@", 23, true, true, k28.c_str(), k28.c_str(), 2000, -7,
                     kNoCameraText},
        ArgumentCase{"EmptyCredentialsAccepted", "@", 23, true, true, "", "", 2000, -7,
                     kNoCameraText},
        ArgumentCase{"TrailingBlanksAccepted", "@  ", 23, true, true, "root", "pw", 2000, -7,
                     kNoCameraText}),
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
  const char* text;    // the message starts with this
  bool sessionLeft;    // the call returned at once, leaving the session for disconnect
};

class ConnectOutcome : public CameraTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(ConnectOutcome, ReturnsItsCodeAndRecovers) {
  const LoginCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  c.fault(scenario);
  startCamera(scenario);
  EXPECT_EQ(connect(c.timeout), c.code) << message();
  EXPECT_EQ(message().rfind(c.text, 0), 0u) << message();
  EXPECT_EQ(camera::sessionExists(), c.sessionLeft);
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
        LoginCase{"Healthy", [](camsim::Scenario&) {}, kTimeout, 0, "", true},
        LoginCase{"PasswordRefusedOnce",
                  [](camsim::Scenario& s) { s.refuseCorrectPassword = 1; }, kTimeout, 0, "", true},
        LoginCase{"PasswordRefusedTwice",
                  [](camsim::Scenario& s) { s.refuseCorrectPassword = 2; }, kTimeout, -3,
                  "Error -3: ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check "
                  "login info.\n",
                  false},
        LoginCase{"AppMissing", [](camsim::Scenario& s) { s.appMissing = true; }, kTimeout, -205,
                  "Error -205: ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please "
                  "make sure no other control session is running or Camera app_main is not "
                  "already running.\n",
                  true},
        LoginCase{"SilentAtNegotiation", [](camsim::Scenario& s) { s.silentAt = Phase::Negotiation; },
                  2000, -202, kTimedOut, false},
        LoginCase{"SilentAtLogin", [](camsim::Scenario& s) { s.silentAt = Phase::Login; }, 2000,
                  -202, kTimedOut, false},
        LoginCase{"SilentAtPassword", [](camsim::Scenario& s) { s.silentAt = Phase::Password; },
                  2000, -202, kTimedOut, false},
        LoginCase{"SilentAtShell", [](camsim::Scenario& s) { s.silentAt = Phase::Shell; }, 2000,
                  -202, kTimedOut, false},
        LoginCase{"SilentAtAppStart", [](camsim::Scenario& s) { s.silentAt = Phase::AppStart; },
                  2000, -202, kTimedOut, true},
        LoginCase{"CloseAtLogin", [](camsim::Scenario& s) { s.closeAt = Phase::Login; }, kTimeout,
                  -303, kClosed, false},
        LoginCase{"CloseAtPassword", [](camsim::Scenario& s) { s.closeAt = Phase::Password; },
                  kTimeout, -303, kClosed, false},
        LoginCase{"CloseAtShell", [](camsim::Scenario& s) { s.closeAt = Phase::Shell; }, kTimeout,
                  -303, kClosed, false},
        LoginCase{"CloseAtAppStart", [](camsim::Scenario& s) { s.closeAt = Phase::AppStart; },
                  kTimeout, -303, kClosed, false},
        LoginCase{"FloodAtLogin", [](camsim::Scenario& s) { s.floodAt = Phase::Login; }, kTimeout,
                  -303,
                  "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, please "
                  "retry.\nThread return code: -302\n",
                  false},
        LoginCase{"AppPromptSplit",
                  [](camsim::Scenario& s) {
                    s.splitMarker = "OK>";
                    s.splitAt = Phase::AppStart;
                  },
                  kTimeout, 0, "", true},
        LoginCase{"NulAfterEveryCr", [](camsim::Scenario& s) { s.nulAfterCrAt = Phase::Any; },
                  kTimeout, 0, "", true},
        LoginCase{"IacInText", [](camsim::Scenario& s) { s.iacInTextAt = Phase::Any; }, kTimeout,
                  0, "", true},
        LoginCase{"UnknownOptions",
                  [](camsim::Scenario& s) { s.unknownOptionsAt = Phase::Negotiation; }, kTimeout,
                  0, "", true}),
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
  ASSERT_TRUE(camera::sessionExists());
  // The prompt arrives after the call gave up: the session becomes ready by itself.
  for (int i = 0; i < 40 && camera::gSession.cameraReady.load() != 1; ++i) {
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
  EXPECT_FALSE(contains(camera::gSession.txLine, kPassword));
  ASSERT_EQ(disconnect(), 0) << message();
}

}  // namespace
