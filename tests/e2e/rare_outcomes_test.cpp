// Outcomes an operating system rarely produces (abandoned objects, failed or unexpected
// waits, failed creations), made to happen through the platform's test seam.
#include <string>
#include <vector>

#include "camera_fixture.h"

namespace {

using platform::faults::Injection;
using platform::faults::Op;

struct Fault {
  Op op;
  Injection injection;
  int skip = 0;
};

enum class Call { Connect, Command, ResetWarn, Disconnect };

struct RareCase {
  const char* name;
  Call call;
  std::vector<Fault> faults;
  int code;
  const char* text;
  bool sessionLeft;
  camsim::Phase cameraClosesAt = camsim::Phase::None;
};

class RareOutcome : public CameraTest, public testing::WithParamInterface<RareCase> {};

TEST_P(RareOutcome, GivesItsCodeAndText) {
  const RareCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  scenario.closeAt = c.cameraClosesAt;
  startCamera(scenario);
  if (c.call != Call::Connect) {
    ASSERT_EQ(connect(), 0) << message();
  }
  for (const Fault& fault : c.faults)
    platform::faults::inject(fault.op, fault.injection, fault.skip);
  int code = 0;
  switch (c.call) {
    case Call::Connect: code = connect(); break;
    case Call::Command: code = command("status"); break;
    case Call::ResetWarn: code = command("reset_warn"); break;
    case Call::Disconnect: code = disconnect(); break;
  }
  platform::faults::clear();
  EXPECT_EQ(code, c.code) << message();
  EXPECT_STREQ(message_, c.text);
  EXPECT_EQ(camera::sessionExists(camera::defaultSession()), c.sessionLeft);
  if (!c.sessionLeft) expectNothingLeft();
  expectRecovery();
}

Fault waitReturns(int value, int skip = 0, int lastError = 87) {
  return {.op = Op::Wait, .injection = {.result = value, .lastError = lastError}, .skip = skip};
}

// Waits made on the caller's thread before each site.
constexpr int kAppPhase = 3;    // login, password and shell prompt waits come first
constexpr int kWorkerLook = 2;  // a command and disconnect first look whether workers ended
constexpr int kResetMutex = kWorkerLook;
constexpr int kResponseWait = kWorkerLook + 2;  // then the mutex and stale-response check
constexpr int kCollectMutex = kResponseWait + 1;
constexpr int kShellPromptWait = kWorkerLook + 2;
constexpr int kByeMutex = kShellPromptWait + 1;
constexpr int kWorkersWait = kByeMutex + 1;

#define E(code, text) "Error " #code ": " text "\n"

const char* const kTimedOutRetry =
    E(-202,
      "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer timeout value.");
const char* const kMessagingFailure =
    E(-203, "ORVEL_EVNT_WAIT_FAILED; Messaging failure, please retry.") "System Error Code: 87\n";

INSTANTIATE_TEST_SUITE_P(
    ConnectSetUp, RareOutcome,
    testing::Values(
        RareCase{
            .name = "StartupFails",
            .call = Call::Connect,
            .faults = {{.op = Op::NetworkStartup, .injection = {.result = 10091, .lastError = 0}}},
            .code = -5,
            .text = E(-5, "WSAStartup failure") "ORVEL_ERROR_WSA_ERROR; Winsock dll failure, "
                                                "WSAStartup returned:10091\n",
            .sessionLeft = false},
        RareCase{
            .name = "WrongVersion",
            .call = Call::Connect,
            .faults = {{.op = Op::NetworkVersion, .injection = {.result = 0x0202, .lastError = 0}}},
            .code = -5,
            .text = E(-5,
                      "ORVEL_ERROR_WSA_ERROR; Wrong Winsock.dll, Winsock build error, should check "
                      ".dll linking process"),
            .sessionLeft = false},
        RareCase{.name = "NoSocket",
                 .call = Call::Connect,
                 .faults = {{.op = Op::SocketCreate, .injection = {.result = 0, .lastError = 24}}},
                 .code = -7,
                 .text = E(-7,
                           "ORVEL_ERROR_SOCK_CONNECT; Connection Attempt Failure; Please check "
                           "Camera Power, and network settings."),
                 .sessionLeft = false},
        RareCase{.name = "LoginEvent",
                 .call = Call::Connect,
                 .faults = {{.op = Op::CreateEvent,
                             .injection = {.result = 0, .lastError = 8},
                             .skip = 0}},
                 .code = -210,
                 .text = E(
                     -210,
                     "ORVEL_ERROR_EVENT_CREATE; Login Event creation failure.") "GetLastError: 8\n",
                 .sessionLeft = false},
        RareCase{
            .name = "PasswordEvent",
            .call = Call::Connect,
            .faults =
                {{.op = Op::CreateEvent, .injection = {.result = 0, .lastError = 8}, .skip = 1}},
            .code = -210,
            .text =
                E(-210,
                  "ORVEL_ERROR_EVENT_CREATE; Password Event creation failure.") "GetLastError: 8\n",
            .sessionLeft = false},
        RareCase{
            .name = "SysEvent",
            .call = Call::Connect,
            .faults =
                {{.op = Op::CreateEvent, .injection = {.result = 0, .lastError = 8}, .skip = 2}},
            .code = -210,
            .text = E(-210,
                      "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure.") "GetLastError: 8\n",
            .sessionLeft = false},
        RareCase{
            .name = "AppEvent",
            .call = Call::Connect,
            .faults =
                {{.op = Op::CreateEvent, .injection = {.result = 0, .lastError = 8}, .skip = 3}},
            .code = -210,
            .text = E(-210,
                      "ORVEL_ERROR_EVENT_CREATE; App Event creation failure.") "GetLastError: 8\n",
            .sessionLeft = false},
        RareCase{
            .name = "TxEvent",
            .call = Call::Connect,
            .faults =
                {{.op = Op::CreateEvent, .injection = {.result = 0, .lastError = 8}, .skip = 4}},
            .code = -210,
            .text = E(-210,
                      "ORVEL_ERROR_EVENT_CREATE; Tx Event creation failure.") "GetLastError: 8\n",
            .sessionLeft = false},
        RareCase{
            .name = "RxEvent",
            .call = Call::Connect,
            .faults =
                {{.op = Op::CreateEvent, .injection = {.result = 0, .lastError = 8}, .skip = 5}},
            .code = -210,
            .text = E(-210,
                      "ORVEL_ERROR_EVENT_CREATE; Rx Event creation failure.") "GetLastError: 8\n",
            .sessionLeft = false},
        RareCase{
            .name = "ExistingEventResetFails",
            .call = Call::Connect,
            .faults =
                {{.op = Op::CreateEvent, .injection = {.result = 1, .lastError = 183}, .skip = 2},
                 {.op = Op::ResetEvent, .injection = {.result = 0, .lastError = 6}}},
            .code = -210,
            .text = E(
                -210,
                "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure, reset failure.") "GetLastErr"
                                                                                        "or: 6\n",
            .sessionLeft = false},
        RareCase{.name = "Mutex",
                 .call = Call::Connect,
                 .faults = {{.op = Op::CreateMutex, .injection = {.result = 0, .lastError = 12}}},
                 .code = -220,
                 .text = E(-220, "ORVEL_MUTEX_CREATE; CreateMutex() failure.") "GetLastError: 12\n",
                 .sessionLeft = false},
        RareCase{.name = "ReceiveWorker",
                 .call = Call::Connect,
                 .faults = {{.op = Op::CreateThread,
                             .injection = {.result = 0, .lastError = 11},
                             .skip = 0}},
                 .code = -6,
                 .text = E(-6,
                           "ORVEL_ERROR_SOCK_CREAT; SocketRx init failure. System failure, please "
                           "try to kill duplicate process."),
                 .sessionLeft = false},
        RareCase{.name = "TransmitWorker",
                 .call = Call::Connect,
                 .faults = {{.op = Op::CreateThread,
                             .injection = {.result = 0, .lastError = 11},
                             .skip = 1}},
                 .code = -6,
                 .text = E(-6,
                           "ORVEL_ERROR_SOCK_CREAT; SocketTx init failure. System failure, please "
                           "try to kill duplicate process."),
                 .sessionLeft = false}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    LoginPhase, RareOutcome,
    testing::Values(
        RareCase{.name = "AppSignalled",
                 .call = Call::Connect,
                 .faults = {waitReturns(3)},
                 .code = -205,
                 .text = E(-205,
                           "ORVEL_EVNT_WAIT_SEQ_ERR; Event(hApp) object signaled, please rerun "
                           "your application."),
                 .sessionLeft = false},
        RareCase{.name = "TxEndedCodeUnread",
                 .call = Call::Connect,
                 .faults = {waitReturns(4),
                            {.op = Op::GetExitCode, .injection = {.result = 0, .lastError = 6}}},
                 .code = -303,
                 .text = E(-303,
                           "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Tx returned, Exit Code Failed "
                           "to retrieve, please retry.") "Thread Exit Code retrieve Error: 6\n",
                 .sessionLeft = false},
        RareCase{.name = "RxEndedCodeUnread",
                 .call = Call::Connect,
                 .faults = {{.op = Op::GetExitCode, .injection = {.result = 0, .lastError = 6}}},
                 .code = -303,
                 .text = E(-303,
                           "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed "
                           "to retrieve, please retry.") "Thread Exit Code retrieve Error: 6\n",
                 .sessionLeft = false,
                 .cameraClosesAt = camsim::Phase::Login},
        RareCase{
            .name = "LoginAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(128)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(Login) object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{
            .name = "PasswordAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(129)},
            .code = -201,
            .text = E(-201,
                      "ORVEL_EVNT_WAIT_ABORT; Event(Password) object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{.name = "ShellAbandoned",
                 .call = Call::Connect,
                 .faults = {waitReturns(130)},
                 .code = -201,
                 .text = E(
                     -201,
                     "ORVEL_EVNT_WAIT_ABORT; Event(System Prompt) object abandoned, please retry."),
                 .sessionLeft = false},
        RareCase{.name = "AppAbandoned",
                 .call = Call::Connect,
                 .faults = {waitReturns(131)},
                 .code = -201,
                 .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Event object abandoned, please retry."),
                 .sessionLeft = false},
        RareCase{
            .name = "TxAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(132)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{
            .name = "RxAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(133)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{.name = "TimedOut",
                 .call = Call::Connect,
                 .faults = {waitReturns(258)},
                 .code = -202,
                 .text = kTimedOutRetry,
                 .sessionLeft = false},
        RareCase{.name = "Failed",
                 .call = Call::Connect,
                 .faults = {waitReturns(-1)},
                 .code = -203,
                 .text = kMessagingFailure,
                 .sessionLeft = false},
        RareCase{
            .name = "Unexpected",
            .call = Call::Connect,
            .faults = {waitReturns(134)},
            .code = -204,
            .text = E(-204,
                      "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                 "returned: 134\n",
            .sessionLeft = false},
        RareCase{
            .name = "TeardownAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(258), waitReturns(128)},
            .code = -201,
            .text = E(-201,
                      "ORVEL_EVNT_WAIT_ABORT; Tx/Rx Thread handle object abandoned, please retry."),
            .sessionLeft = true},
        RareCase{.name = "TeardownTimedOut",
                 .call = Call::Connect,
                 .faults = {waitReturns(258), waitReturns(258)},
                 .code = -202,
                 .text = E(-202,
                           "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force "
                           "disconnected."),
                 .sessionLeft = true},
        RareCase{.name = "TeardownFailed",
                 .call = Call::Connect,
                 .faults = {waitReturns(258), waitReturns(-1, 0, 6)},
                 .code = -203,
                 .text = E(
                     -203,
                     "ORVEL_EVNT_WAIT_FAILED; Wait() Handle failure, please retry.") "System Error "
                                                                                     "Code: 6\n",
                 .sessionLeft = true},
        RareCase{
            .name = "TeardownUnexpected",
            .call = Call::Connect,
            .faults = {waitReturns(258), waitReturns(42)},
            .code = -204,
            .text = E(-204,
                      "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                 "returned: 42\n",
            .sessionLeft = true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    AppPhase, RareOutcome,
    testing::Values(
        RareCase{.name = "TxEndedCodeUnread",
                 .call = Call::Connect,
                 .faults = {waitReturns(1, kAppPhase),
                            {.op = Op::GetExitCode, .injection = {.result = 0, .lastError = 6}}},
                 .code = -303,
                 .text = E(-303,
                           "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit Code Failed to "
                           "retrieve, please retry.") "Thread Exit Code retrieve Error: 6\n",
                 .sessionLeft = false},
        RareCase{.name = "ShellPrompt",
                 .call = Call::Connect,
                 .faults = {waitReturns(3, kAppPhase)},
                 .code = -205,
                 .text = E(
                     -205,
                     "ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please make sure no "
                     "other control session is running or Camera app_main is not already running."),
                 .sessionLeft = true},
        RareCase{
            .name = "AppAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(128, kAppPhase)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry."),
            .sessionLeft = true},
        RareCase{
            .name = "TxAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(129, kAppPhase)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{
            .name = "RxAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(130, kAppPhase)},
            .code = -1,
            .text = E(-1,
                      "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect."),
            .sessionLeft = false},
        RareCase{
            .name = "ShellAbandoned",
            .call = Call::Connect,
            .faults = {waitReturns(131, kAppPhase)},
            .code = -204,
            .text = E(-204,
                      "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                 "returned: 131\n",
            .sessionLeft = true},
        RareCase{.name = "TimedOut",
                 .call = Call::Connect,
                 .faults = {waitReturns(258, kAppPhase)},
                 .code = -202,
                 .text = kTimedOutRetry,
                 .sessionLeft = true},
        RareCase{.name = "Failed",
                 .call = Call::Connect,
                 .faults = {waitReturns(-1, kAppPhase)},
                 .code = -203,
                 .text = kMessagingFailure,
                 .sessionLeft = true},
        RareCase{
            .name = "Unexpected",
            .call = Call::Connect,
            .faults = {waitReturns(7, kAppPhase)},
            .code = -204,
            .text = E(-204,
                      "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                 "returned: 7\n",
            .sessionLeft = true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Command, RareOutcome,
    testing::Values(
        RareCase{.name = "TxEndedCodeUnread",
                 .call = Call::Command,
                 .faults = {waitReturns(1, kResponseWait),
                            {.op = Op::GetExitCode, .injection = {.result = 0, .lastError = 6}}},
                 .code = -303,
                 .text = E(-303,
                           "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit Code Failed to "
                           "retrieve, please retry.") "Thread Exit Code retrieve Error: 6\n",
                 .sessionLeft = false},
        RareCase{.name = "RxEndedCodeUnread",
                 .call = Call::Command,
                 .faults = {{.op = Op::GetExitCode, .injection = {.result = 0, .lastError = 6}}},
                 .code = -303,
                 .text = E(-303,
                           "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed "
                           "to retrieve, please retry.") "Thread Exit Code retrieve Error: 6\n",
                 .sessionLeft = false,
                 .cameraClosesAt = camsim::Phase::Command},
        RareCase{.name = "ShellPrompt",
                 .call = Call::Command,
                 .faults = {waitReturns(3, kResponseWait)},
                 .code = -201,
                 .text = E(-201,
                           "ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to error, please "
                           "reboot camera and retry."),
                 .sessionLeft = true},
        RareCase{
            .name = "AppAbandoned",
            .call = Call::Command,
            .faults = {waitReturns(128, kResponseWait)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry."),
            .sessionLeft = true},
        RareCase{
            .name = "TxAbandoned",
            .call = Call::Command,
            .faults = {waitReturns(129, kResponseWait)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{
            .name = "RxAbandoned",
            .call = Call::Command,
            .faults = {waitReturns(130, kResponseWait)},
            .code = -1,
            .text = E(-1,
                      "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect."),
            .sessionLeft = false},
        RareCase{.name = "TimedOut",
                 .call = Call::Command,
                 .faults = {waitReturns(258, kResponseWait)},
                 .code = -202,
                 .text = kTimedOutRetry,
                 .sessionLeft = true},
        RareCase{.name = "Failed",
                 .call = Call::Command,
                 .faults = {waitReturns(-1, kResponseWait)},
                 .code = -203,
                 .text = kMessagingFailure,
                 .sessionLeft = true},
        RareCase{
            .name = "Unexpected",
            .call = Call::Command,
            .faults = {waitReturns(131, kResponseWait)},
            .code = -204,
            .text = E(-204,
                      "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                 "returned: 131\n",
            .sessionLeft = true},
        RareCase{.name = "MutexAbandoned",
                 .call = Call::Command,
                 .faults = {waitReturns(128, kCollectMutex)},
                 .code = -221,
                 .text = E(-221, "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry."),
                 .sessionLeft = true},
        RareCase{
            .name = "MutexTimedOut",
            .call = Call::Command,
            .faults = {waitReturns(258, kCollectMutex)},
            .code = -222,
            .text =
                E(-222,
                  "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value."),
            .sessionLeft = true},
        RareCase{.name = "MutexFailed",
                 .call = Call::Command,
                 .faults = {waitReturns(-1, kCollectMutex)},
                 .code = -223,
                 .text = E(-223, "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry."),
                 .sessionLeft = true},
        RareCase{
            .name = "MutexUnexpected",
            .call = Call::Command,
            .faults = {waitReturns(1, kCollectMutex)},
            .code = -224,
            .text = E(-224,
                      "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                  "returned: 1\n",
            .sessionLeft = true},
        RareCase{.name = "ResetMutexAbandoned",
                 .call = Call::ResetWarn,
                 .faults = {waitReturns(128, kResetMutex)},
                 .code = -221,
                 .text = E(-221, "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry."),
                 .sessionLeft = true},
        RareCase{
            .name = "ResetMutexTimedOut",
            .call = Call::ResetWarn,
            .faults = {waitReturns(258, kResetMutex)},
            .code = -222,
            .text =
                E(-222,
                  "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value."),
            .sessionLeft = true},
        RareCase{.name = "ResetMutexFailed",
                 .call = Call::ResetWarn,
                 .faults = {waitReturns(-1, kResetMutex)},
                 .code = -223,
                 .text = E(-223, "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry."),
                 .sessionLeft = true},
        RareCase{
            .name = "ResetMutexUnexpected",
            .call = Call::ResetWarn,
            .faults = {waitReturns(2, kResetMutex)},
            .code = -224,
            .text = E(-224,
                      "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                  "returned: 2\n",
            .sessionLeft = true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Disconnect, RareOutcome,
    testing::Values(
        RareCase{
            .name = "ShellAbandoned",
            .call = Call::Disconnect,
            .faults = {waitReturns(128, kShellPromptWait)},
            .code = -201,
            .text = E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{.name = "ShellTimedOut",
                 .call = Call::Disconnect,
                 .faults = {waitReturns(258, kShellPromptWait)},
                 .code = -202,
                 .text = E(
                     -202,
                     "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; Force closed connection."),
                 .sessionLeft = false},
        RareCase{.name = "ShellFailed",
                 .call = Call::Disconnect,
                 .faults = {waitReturns(-1, kShellPromptWait)},
                 .code = -203,
                 .text = E(-203,
                           "ORVEL_EVNT_WAIT_FAILED; Messaging failure; Force closed "
                           "connection.") "System Error Code: 87\n",
                 .sessionLeft = false},
        RareCase{
            .name = "ShellUnexpected",
            .call = Call::Disconnect,
            .faults = {waitReturns(5, kShellPromptWait)},
            .code = -204,
            .text = E(
                -204,
                "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Force closed connection.") "waitfunction"
                                                                                      " returned: "
                                                                                      "5\n",
            .sessionLeft = false},
        RareCase{.name = "MutexAbandoned",
                 .call = Call::Disconnect,
                 .faults = {waitReturns(128, kByeMutex)},
                 .code = -221,
                 .text = E(-221, "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry."),
                 .sessionLeft = false},
        RareCase{
            .name = "MutexTimedOut",
            .call = Call::Disconnect,
            .faults = {waitReturns(258, kByeMutex)},
            .code = -222,
            .text =
                E(-222,
                  "ORVEL_MUTEX_TIMEOUT; ghMutex timeout; please retry with longer timeout value."),
            .sessionLeft = false},
        RareCase{
            .name = "MutexFailed",
            .call = Call::Disconnect,
            .faults = {waitReturns(-1, kByeMutex)},
            .code = -223,
            .text = E(
                -223,
                "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry.") "System Error Code: 87\n",
            .sessionLeft = false},
        RareCase{
            .name = "MutexUnexpected",
            .call = Call::Disconnect,
            .faults = {waitReturns(3, kByeMutex)},
            .code = -224,
            .text = E(-224,
                      "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                  "returned: 3\n",
            .sessionLeft = false},
        RareCase{
            .name = "WorkersAbandoned",
            .call = Call::Disconnect,
            .faults = {waitReturns(129, kWorkersWait)},
            .code = -201,
            .text = E(-201,
                      "ORVEL_EVNT_WAIT_ABORT; Tx/Rx Thread handle object abandoned, please retry."),
            .sessionLeft = false},
        RareCase{.name = "WorkersTimedOut",
                 .call = Call::Disconnect,
                 .faults = {waitReturns(258, kWorkersWait)},
                 .code = -202,
                 .text = E(-202,
                           "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force "
                           "disconnected."),
                 .sessionLeft = false},
        RareCase{.name = "WorkersFailed",
                 .call = Call::Disconnect,
                 .faults = {waitReturns(-1, kWorkersWait)},
                 .code = -203,
                 .text = E(
                     -203,
                     "ORVEL_EVNT_WAIT_FAILED; Wait() Handle failure, please retry.") "System Error "
                                                                                     "Code: 87\n",
                 .sessionLeft = false},
        RareCase{
            .name = "WorkersUnexpected",
            .call = Call::Disconnect,
            .faults = {waitReturns(1, kWorkersWait)},
            .code = -204,
            .text = E(-204,
                      "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction "
                                                                                 "returned: 1\n",
            .sessionLeft = false},
        // The forced teardown's own wait fails too: it ends the workers itself.
        RareCase{.name = "ForcedWaitTimedOut",
                 .call = Call::Disconnect,
                 .faults = {waitReturns(258, kShellPromptWait), waitReturns(258)},
                 .code = -202,
                 .text = E(-202,
                           "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force "
                           "disconnected."),
                 .sessionLeft = false},
        // Workers that cannot be ended keep the session's objects alive; a later call ends it.
        // TerminateThread fails too: Windows can end a thread from outside, POSIX cannot.
        RareCase{
            .name = "WorkersCannotBeEnded",
            .call = Call::Disconnect,
            .faults = {waitReturns(258, kShellPromptWait),
                       waitReturns(258),
                       waitReturns(258),
                       waitReturns(258),
                       {.op = Op::TerminateThread, .injection = {.result = 0, .lastError = 5}},
                       {.op = Op::TerminateThread, .injection = {.result = 0, .lastError = 5}}},
            .code = -202,
            .text = E(-202,
                      "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force "
                      "disconnected.") "Failed in terminating TxThread.\nFailed in terminating "
                                       "RxThread.\n",
            .sessionLeft = true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

}  // namespace
