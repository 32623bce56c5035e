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

// Arguments of a connect; each row changes only what it checks.
struct Arguments {
  const char* ip = "@";  // "@" stands for this test's address
  int port = CAMERA_TELNET_PORT;
  bool wsa = true;
  bool message = true;
  const char* login = "root";
  const char* password = "pw";
  int timeout = 2000;
};

struct ArgumentCase {
  const char* name;
  Arguments args;
  int code;
  const char* text;  // exact message; nullptr when none is written
};

class ConnectArguments : public CameraTest, public testing::WithParamInterface<ArgumentCase> {};

// Nothing listens on the test's address: arguments that pass every check reach the
// connection attempt and fail there with CAMERA_ERR_SOCK_CONNECT.
TEST_P(ConnectArguments, AreCheckedInOrderAndTouchNoSession) {
  const ArgumentCase& c = GetParam();
  const Arguments& a = c.args;
  std::string ip = a.ip == nullptr ? "" : a.ip;
  if (!ip.empty() && ip[0] == '@') ip = address_ + ip.substr(1);
  int wsa = -12345;
  std::memset(message_, 'x', sizeof message_);
  message_[sizeof message_ - 1] = '\0';
  const int code =
      _camera_connect(a.ip == nullptr ? nullptr : ip.c_str(), a.port, a.wsa ? &wsa : nullptr,
                      a.message ? message_ : nullptr, a.login, a.password, a.timeout);
  EXPECT_EQ(code, c.code);
  if (c.text != nullptr) {
    EXPECT_STREQ(message_, c.text);
  }
  if (c.code == CAMERA_ERR_ARG_INVALID) {
    EXPECT_EQ(wsa, -12345) << "checks do not start the network stack";
  }
  if (c.code == CAMERA_ERR_SOCK_CONNECT) {
    EXPECT_EQ(wsa, 0) << "start-up result stays in *wsaStatus";
  }
  expectNothingLeft();
}

constexpr const char* kNoCameraText =
    "Error -7: ORVEL_ERROR_SOCK_CONNECT; Connection Attempt Failure; Please check Camera Power, "
    "and network settings.\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectArguments,
    testing::ValuesIn(std::vector<ArgumentCase>{
        {"Port22", {.port = 22}, CAMERA_ERR_ARG_INVALID, kPortText},
        {"AllOnesAddress", {.ip = "255.255.255.255"}, CAMERA_ERR_ARG_INVALID, kIpText},
        {"EmptyAddress", {.ip = ""}, CAMERA_ERR_ARG_INVALID, kIpText},
        {"NullAddress", {.ip = nullptr}, CAMERA_ERR_ARG_INVALID, kIpText},
        {"ShortAddress", {.ip = "1.2.3"}, CAMERA_ERR_ARG_INVALID, kIpText},
        {"PartOver255", {.ip = "256.1.1.1"}, CAMERA_ERR_ARG_INVALID, kIpText},
        {"LeadingBlank", {.ip = " 127.0.0.1"}, CAMERA_ERR_ARG_INVALID, kIpText},
        {"TwentyFourCharacters",
         {.ip = "127.0.0.1               "},
         CAMERA_ERR_ARG_INVALID,
         kIpText},
        {"AddressBeforePort",
         {.ip = "1.2.3",
          .port = 22,
          .wsa = false,
          .login = nullptr,
          .password = nullptr,
          .timeout = 0},
         CAMERA_ERR_ARG_INVALID,
         kIpText},
        {"NoWsaStatus", {.wsa = false}, CAMERA_ERR_ARG_INVALID, kWsaText},
        {"NoMessage", {.message = false}, CAMERA_ERR_ARG_INVALID, nullptr},
        {"NoLogin", {.login = nullptr}, CAMERA_ERR_ARG_INVALID, kLoginText},
        {"Login29", {.login = k29.c_str()}, CAMERA_ERR_ARG_INVALID, kLoginText},
        {"NoPassword", {.password = nullptr}, CAMERA_ERR_ARG_INVALID, kPasswordText},
        {"Password29", {.password = k29.c_str()}, CAMERA_ERR_ARG_INVALID, kPasswordText},
        {"LoginBeforeTimeout",
         {.login = k29.c_str(), .timeout = 5},
         CAMERA_ERR_ARG_INVALID,
         kLoginText},
        {"Timeout1999", {.timeout = 1999}, CAMERA_ERR_ARG_INVALID, kTimeoutText},
        {"TimeoutInfinite", {.timeout = CAMERA_INFINITE}, CAMERA_ERR_ARG_INVALID, kTimeoutText},
        {"TimeoutZero", {.timeout = 0}, CAMERA_ERR_ARG_INVALID, kTimeoutText},
        {"TimeoutMin", {.timeout = INT_MIN}, CAMERA_ERR_ARG_INVALID, kTimeoutText},
        {"Timeout2000Accepted", {.timeout = 2000}, CAMERA_ERR_SOCK_CONNECT, kNoCameraText},
        {"TimeoutMaxAccepted", {.timeout = INT_MAX}, CAMERA_ERR_SOCK_CONNECT, kNoCameraText},
        {"Login28Accepted",
         {.login = k28.c_str(), .password = k28.c_str()},
         CAMERA_ERR_SOCK_CONNECT,
         kNoCameraText},
        {"EmptyCredentialsAccepted",
         {.login = "", .password = ""},
         CAMERA_ERR_SOCK_CONNECT,
         kNoCameraText},
        {"TrailingBlanksAccepted", {.ip = "@  "}, CAMERA_ERR_SOCK_CONNECT, kNoCameraText}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

TEST_F(CameraTest, SecondConnectWhileReadyIsRefusedAndLeavesTheSession) {
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(connect(), CAMERA_ERR_ILLEGAL_CALL);
  EXPECT_STREQ(message_,
               "Error -102: ORVEL_ERROR_ILLEGAL_CALL; Existing Camera Connection in session. NOP, "
               "please try to use the existing connection.\n");
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(camera_->connectionCount(), 1u);
  ASSERT_EQ(disconnect(), 0) << message();
}

struct LoginCase {
  const char* name;
  CameraFault fault;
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
  if (!c.sessionLeft && c.code != CAMERA_OK) {
    EXPECT_EQ(wsa_, 0) << "teardown stores the clean-up result";
    expectNothingLeft();
  }
  if (c.code == CAMERA_OK) {
    ASSERT_EQ(disconnect(), 0) << message();
  }
  expectRecovery();
}

using camsim::Phase;

constexpr const char* kLoginRefused =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check login info.\n";
constexpr const char* kAppMissing =
    "Error -205: ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please make sure no "
    "other control session is running or Camera app_main is not already running.\n";
constexpr bool kLeft = true, kGone = false;

CameraFault refusePassword(int times) {
  return [times](camsim::Scenario& s) { s.refuseCorrectPassword = times; };
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectOutcome,
    testing::ValuesIn(std::vector<LoginCase>{
        // name, the camera's fault, time limit, code, start of the message, session afterwards
        {"Healthy", noFault, kTimeout, CAMERA_OK, "", kLeft},
        {"PasswordRefusedOnce", refusePassword(1), kTimeout, CAMERA_OK, "", kLeft},
        {"PasswordRefusedTwice", refusePassword(2), kTimeout, CAMERA_ERR_ARG_INVALID,
         kLoginRefused, kGone},
        {"AppMissing", [](camsim::Scenario& s) { s.appMissing = true; }, kTimeout,
         CAMERA_ERR_WAIT_SEQUENCE, kAppMissing, kLeft},
        {"SilentAtNegotiation", silentAt(Phase::Negotiation), 2000, CAMERA_ERR_TIMEOUT, kTimedOut,
         kGone},
        {"SilentAtLogin", silentAt(Phase::Login), 2000, CAMERA_ERR_TIMEOUT, kTimedOut, kGone},
        {"SilentAtPassword", silentAt(Phase::Password), 2000, CAMERA_ERR_TIMEOUT, kTimedOut, kGone},
        {"SilentAtShell", silentAt(Phase::Shell), 2000, CAMERA_ERR_TIMEOUT, kTimedOut, kGone},
        {"SilentAtAppStart", silentAt(Phase::AppStart), 2000, CAMERA_ERR_TIMEOUT, kTimedOut, kLeft},
        {"CloseAtLogin", closeAt(Phase::Login), kTimeout, CAMERA_ERR_THREAD_RETURNED, kConnectClosed,
         kGone},
        {"CloseAtPassword", closeAt(Phase::Password), kTimeout, CAMERA_ERR_THREAD_RETURNED, kConnectClosed,
         kGone},
        {"CloseAtShell", closeAt(Phase::Shell), kTimeout, CAMERA_ERR_THREAD_RETURNED, kConnectClosed,
         kGone},
        {"CloseAtAppStart", closeAt(Phase::AppStart), kTimeout, CAMERA_ERR_THREAD_RETURNED, kConnectClosed,
         kGone},
        {"FloodAtLogin", [](camsim::Scenario& s) { s.floodAt = Phase::Login; }, kTimeout,
         CAMERA_ERR_THREAD_RETURNED, kBudgetExceeded, kGone},
        {"AppPromptSplit",
         [](camsim::Scenario& s) {
           s.splitMarker = "OK>";
           s.splitAt = Phase::AppStart;
         },
         kTimeout, CAMERA_OK, "", kLeft},
        {"NulAfterEveryCr", [](camsim::Scenario& s) { s.nulAfterCrAt = Phase::Any; }, kTimeout,
         CAMERA_OK, "", kLeft},
        {"IacInText", [](camsim::Scenario& s) { s.iacInTextAt = Phase::Any; }, kTimeout, CAMERA_OK,
         "", kLeft},
        {"UnknownOptions", [](camsim::Scenario& s) { s.unknownOptionsAt = Phase::Negotiation; },
         kTimeout, CAMERA_OK, "", kLeft}}),
    [](const testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

TEST_F(CameraTest, WrongPasswordIsAnsweredTwiceThenRefused) {
  camsim::Scenario scenario = healthy();
  scenario.refuseCorrectPassword = 5;
  camsim::Server& camera = startCamera(scenario);
  EXPECT_EQ(connect(), CAMERA_ERR_ARG_INVALID) << message();
  ASSERT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
  EXPECT_EQ(camera.lines(0), (Lines{kLogin, kPassword, kLogin, kPassword}));
}

TEST_F(CameraTest, LateAppPromptMakesALeftSessionReady) {
  camsim::Scenario scenario = healthy();
  scenario.delayAt = Phase::AppStart;
  scenario.delay = std::chrono::milliseconds(2600);
  startCamera(scenario);
  EXPECT_EQ(connect(2000), CAMERA_ERR_TIMEOUT) << message();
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
  ASSERT_EQ(connect(), CAMERA_ERR_WAIT_SEQUENCE) << message();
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
