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
  for (const Fault& fault : c.faults) platform::faults::inject(fault.op, fault.injection, fault.skip);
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
  EXPECT_EQ(camera::sessionExists(), c.sessionLeft);
  if (!c.sessionLeft) expectNothingLeft();
  expectRecovery();
}

Fault waitReturns(int value, int skip = 0, int lastError = 87) {
  return {Op::Wait, {value, lastError}, skip};
}

// Waits made on the caller's thread before each site.
constexpr int kAppPhase = 3;         // login, password and shell prompt waits come first
constexpr int kWorkerLook = 2;       // a command and disconnect first look whether workers ended
constexpr int kResetMutex = kWorkerLook;
constexpr int kResponseWait = kWorkerLook + 2;  // then the mutex and stale-response check
constexpr int kCollectMutex = kResponseWait + 1;
constexpr int kShellPromptWait = kWorkerLook + 2;
constexpr int kByeMutex = kShellPromptWait + 1;
constexpr int kWorkersWait = kByeMutex + 1;

#define E(code, text) "Error " #code ": " text "\n"

const char* const kTimedOutRetry =
    E(-202, "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer timeout value.");
const char* const kMessagingFailure =
    E(-203, "ORVEL_EVNT_WAIT_FAILED; Messaging failure, please retry.") "System Error Code: 87\n";

INSTANTIATE_TEST_SUITE_P(
    ConnectSetUp, RareOutcome,
    testing::Values(
        RareCase{"StartupFails", Call::Connect, {{Op::NetworkStartup, {10091, 0}}}, -5,
                 E(-5, "WSAStartup failure") "ORVEL_ERROR_WSA_ERROR; Winsock dll failure, WSAStartup returned:10091\n",
                 false},
        RareCase{"WrongVersion", Call::Connect, {{Op::NetworkVersion, {0x0202, 0}}}, -5,
                 E(-5, "ORVEL_ERROR_WSA_ERROR; Wrong Winsock.dll, Winsock build error, should check .dll linking process"),
                 false},
        RareCase{"NoSocket", Call::Connect, {{Op::SocketCreate, {0, 24}}}, -7,
                 E(-7, "ORVEL_ERROR_SOCK_CONNECT; Connection Attempt Failure; Please check Camera Power, and network settings."),
                 false},
        RareCase{"LoginEvent", Call::Connect, {{Op::CreateEvent, {0, 8}, 0}}, -210,
                 E(-210, "ORVEL_ERROR_EVENT_CREATE; Login Event creation failure.") "GetLastError: 8\n", false},
        RareCase{"PasswordEvent", Call::Connect, {{Op::CreateEvent, {0, 8}, 1}}, -210,
                 E(-210, "ORVEL_ERROR_EVENT_CREATE; Password Event creation failure.") "GetLastError: 8\n", false},
        RareCase{"SysEvent", Call::Connect, {{Op::CreateEvent, {0, 8}, 2}}, -210,
                 E(-210, "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure.") "GetLastError: 8\n", false},
        RareCase{"AppEvent", Call::Connect, {{Op::CreateEvent, {0, 8}, 3}}, -210,
                 E(-210, "ORVEL_ERROR_EVENT_CREATE; App Event creation failure.") "GetLastError: 8\n", false},
        RareCase{"TxEvent", Call::Connect, {{Op::CreateEvent, {0, 8}, 4}}, -210,
                 E(-210, "ORVEL_ERROR_EVENT_CREATE; Tx Event creation failure.") "GetLastError: 8\n", false},
        RareCase{"RxEvent", Call::Connect, {{Op::CreateEvent, {0, 8}, 5}}, -210,
                 E(-210, "ORVEL_ERROR_EVENT_CREATE; Rx Event creation failure.") "GetLastError: 8\n", false},
        RareCase{"ExistingEventResetFails", Call::Connect,
                 {{Op::CreateEvent, {1, 183}, 2}, {Op::ResetEvent, {0, 6}}}, -210,
                 E(-210, "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure, reset failure.") "GetLastError: 6\n",
                 false},
        RareCase{"Mutex", Call::Connect, {{Op::CreateMutex, {0, 12}}}, -220,
                 E(-220, "ORVEL_MUTEX_CREATE; CreateMutex() failure.") "GetLastError: 12\n", false},
        RareCase{"ReceiveWorker", Call::Connect, {{Op::CreateThread, {0, 11}, 0}}, -6,
                 E(-6, "ORVEL_ERROR_SOCK_CREAT; SocketRx init failure. System failure, please try to kill duplicate process."),
                 false},
        RareCase{"TransmitWorker", Call::Connect, {{Op::CreateThread, {0, 11}, 1}}, -6,
                 E(-6, "ORVEL_ERROR_SOCK_CREAT; SocketTx init failure. System failure, please try to kill duplicate process."),
                 false}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    LoginPhase, RareOutcome,
    testing::Values(
        RareCase{"AppSignalled", Call::Connect, {waitReturns(3)}, -205,
                 E(-205, "ORVEL_EVNT_WAIT_SEQ_ERR; Event(hApp) object signaled, please rerun your application."), false},
        RareCase{"TxEndedCodeUnread", Call::Connect, {waitReturns(4), {Op::GetExitCode, {0, 6}}}, -303,
                 E(-303, "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Tx returned, Exit Code Failed to retrieve, please retry.")
                 "Thread Exit Code retrieve Error: 6\n", false},
        RareCase{"RxEndedCodeUnread", Call::Connect, {{Op::GetExitCode, {0, 6}}}, -303,
                 E(-303, "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed to retrieve, please retry.")
                 "Thread Exit Code retrieve Error: 6\n", false, camsim::Phase::Login},
        RareCase{"LoginAbandoned", Call::Connect, {waitReturns(128)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(Login) object abandoned, please retry."), false},
        RareCase{"PasswordAbandoned", Call::Connect, {waitReturns(129)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(Password) object abandoned, please retry."), false},
        RareCase{"ShellAbandoned", Call::Connect, {waitReturns(130)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(System Prompt) object abandoned, please retry."), false},
        RareCase{"AppAbandoned", Call::Connect, {waitReturns(131)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Event object abandoned, please retry."), false},
        RareCase{"TxAbandoned", Call::Connect, {waitReturns(132)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry."), false},
        RareCase{"RxAbandoned", Call::Connect, {waitReturns(133)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry."), false},
        RareCase{"TimedOut", Call::Connect, {waitReturns(258)}, -202, kTimedOutRetry, false},
        RareCase{"Failed", Call::Connect, {waitReturns(-1)}, -203, kMessagingFailure, false},
        RareCase{"Unexpected", Call::Connect, {waitReturns(134)}, -204,
                 E(-204, "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 134\n", false},
        RareCase{"TeardownAbandoned", Call::Connect, {waitReturns(258), waitReturns(128)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Tx/Rx Thread handle object abandoned, please retry."), true},
        RareCase{"TeardownTimedOut", Call::Connect, {waitReturns(258), waitReturns(258)}, -202,
                 E(-202, "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force disconnected."), true},
        RareCase{"TeardownFailed", Call::Connect, {waitReturns(258), waitReturns(-1, 0, 6)}, -203,
                 E(-203, "ORVEL_EVNT_WAIT_FAILED; Wait() Handle failure, please retry.") "System Error Code: 6\n", true},
        RareCase{"TeardownUnexpected", Call::Connect, {waitReturns(258), waitReturns(42)}, -204,
                 E(-204, "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 42\n", true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    AppPhase, RareOutcome,
    testing::Values(
        RareCase{"TxEndedCodeUnread", Call::Connect, {waitReturns(1, kAppPhase), {Op::GetExitCode, {0, 6}}}, -303,
                 E(-303, "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit Code Failed to retrieve, please retry.")
                 "Thread Exit Code retrieve Error: 6\n", false},
        RareCase{"ShellPrompt", Call::Connect, {waitReturns(3, kAppPhase)}, -205,
                 E(-205, "ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please make sure no other control session is running or Camera app_main is not already running."),
                 true},
        RareCase{"AppAbandoned", Call::Connect, {waitReturns(128, kAppPhase)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry."), true},
        RareCase{"TxAbandoned", Call::Connect, {waitReturns(129, kAppPhase)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry."), false},
        RareCase{"RxAbandoned", Call::Connect, {waitReturns(130, kAppPhase)}, -1,
                 E(-1, "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect."), false},
        RareCase{"ShellAbandoned", Call::Connect, {waitReturns(131, kAppPhase)}, -204,
                 E(-204, "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 131\n", true},
        RareCase{"TimedOut", Call::Connect, {waitReturns(258, kAppPhase)}, -202, kTimedOutRetry, true},
        RareCase{"Failed", Call::Connect, {waitReturns(-1, kAppPhase)}, -203, kMessagingFailure, true},
        RareCase{"Unexpected", Call::Connect, {waitReturns(7, kAppPhase)}, -204,
                 E(-204, "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 7\n", true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Command, RareOutcome,
    testing::Values(
        RareCase{"TxEndedCodeUnread", Call::Command, {waitReturns(1, kResponseWait), {Op::GetExitCode, {0, 6}}}, -303,
                 E(-303, "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit Code Failed to retrieve, please retry.")
                 "Thread Exit Code retrieve Error: 6\n", false},
        RareCase{"RxEndedCodeUnread", Call::Command, {{Op::GetExitCode, {0, 6}}}, -303,
                 E(-303, "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed to retrieve, please retry.")
                 "Thread Exit Code retrieve Error: 6\n", false, camsim::Phase::Command},
        RareCase{"ShellPrompt", Call::Command, {waitReturns(3, kResponseWait)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to error, please reboot camera and retry."), true},
        RareCase{"AppAbandoned", Call::Command, {waitReturns(128, kResponseWait)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry."), true},
        RareCase{"TxAbandoned", Call::Command, {waitReturns(129, kResponseWait)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry."), false},
        RareCase{"RxAbandoned", Call::Command, {waitReturns(130, kResponseWait)}, -1,
                 E(-1, "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect."), false},
        RareCase{"TimedOut", Call::Command, {waitReturns(258, kResponseWait)}, -202, kTimedOutRetry, true},
        RareCase{"Failed", Call::Command, {waitReturns(-1, kResponseWait)}, -203, kMessagingFailure, true},
        RareCase{"Unexpected", Call::Command, {waitReturns(131, kResponseWait)}, -204,
                 E(-204, "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 131\n", true},
        RareCase{"MutexAbandoned", Call::Command, {waitReturns(128, kCollectMutex)}, -221,
                 E(-221, "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry."), true},
        RareCase{"MutexTimedOut", Call::Command, {waitReturns(258, kCollectMutex)}, -222,
                 E(-222, "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value."), true},
        RareCase{"MutexFailed", Call::Command, {waitReturns(-1, kCollectMutex)}, -223,
                 E(-223, "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry."), true},
        RareCase{"MutexUnexpected", Call::Command, {waitReturns(1, kCollectMutex)}, -224,
                 E(-224, "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 1\n", true},
        RareCase{"ResetMutexAbandoned", Call::ResetWarn, {waitReturns(128, kResetMutex)}, -221,
                 E(-221, "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry."), true},
        RareCase{"ResetMutexTimedOut", Call::ResetWarn, {waitReturns(258, kResetMutex)}, -222,
                 E(-222, "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value."), true},
        RareCase{"ResetMutexFailed", Call::ResetWarn, {waitReturns(-1, kResetMutex)}, -223,
                 E(-223, "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry."), true},
        RareCase{"ResetMutexUnexpected", Call::ResetWarn, {waitReturns(2, kResetMutex)}, -224,
                 E(-224, "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 2\n", true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Disconnect, RareOutcome,
    testing::Values(
        RareCase{"ShellAbandoned", Call::Disconnect, {waitReturns(128, kShellPromptWait)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry."), false},
        RareCase{"ShellTimedOut", Call::Disconnect, {waitReturns(258, kShellPromptWait)}, -202,
                 E(-202, "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; Force closed connection."), false},
        RareCase{"ShellFailed", Call::Disconnect, {waitReturns(-1, kShellPromptWait)}, -203,
                 E(-203, "ORVEL_EVNT_WAIT_FAILED; Messaging failure; Force closed connection.") "System Error Code: 87\n", false},
        RareCase{"ShellUnexpected", Call::Disconnect, {waitReturns(5, kShellPromptWait)}, -204,
                 E(-204, "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Force closed connection.") "waitfunction returned: 5\n", false},
        RareCase{"MutexAbandoned", Call::Disconnect, {waitReturns(128, kByeMutex)}, -221,
                 E(-221, "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry."), false},
        RareCase{"MutexTimedOut", Call::Disconnect, {waitReturns(258, kByeMutex)}, -222,
                 E(-222, "ORVEL_MUTEX_TIMEOUT; ghMutex timeout; please retry with longer timeout value."), false},
        RareCase{"MutexFailed", Call::Disconnect, {waitReturns(-1, kByeMutex)}, -223,
                 E(-223, "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry.") "System Error Code: 87\n", false},
        RareCase{"MutexUnexpected", Call::Disconnect, {waitReturns(3, kByeMutex)}, -224,
                 E(-224, "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 3\n", false},
        RareCase{"WorkersAbandoned", Call::Disconnect, {waitReturns(129, kWorkersWait)}, -201,
                 E(-201, "ORVEL_EVNT_WAIT_ABORT; Tx/Rx Thread handle object abandoned, please retry."), false},
        RareCase{"WorkersTimedOut", Call::Disconnect, {waitReturns(258, kWorkersWait)}, -202,
                 E(-202, "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force disconnected."), false},
        RareCase{"WorkersFailed", Call::Disconnect, {waitReturns(-1, kWorkersWait)}, -203,
                 E(-203, "ORVEL_EVNT_WAIT_FAILED; Wait() Handle failure, please retry.") "System Error Code: 87\n", false},
        RareCase{"WorkersUnexpected", Call::Disconnect, {waitReturns(1, kWorkersWait)}, -204,
                 E(-204, "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.") "waitfunction returned: 1\n", false},
        // The forced teardown's own wait fails too: it ends the workers itself.
        RareCase{"ForcedWaitTimedOut", Call::Disconnect,
                 {waitReturns(258, kShellPromptWait), waitReturns(258)}, -202,
                 E(-202, "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force disconnected."), false},
        // Workers that cannot be ended keep the session's objects alive; a later call ends it.
        // TerminateThread fails too: Windows can end a thread from outside, POSIX cannot.
        RareCase{"WorkersCannotBeEnded", Call::Disconnect,
                 {waitReturns(258, kShellPromptWait), waitReturns(258), waitReturns(258), waitReturns(258),
                  {Op::TerminateThread, {0, 5}}, {Op::TerminateThread, {0, 5}}}, -202,
                 E(-202, "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force disconnected.")
                 "Failed in terminating TxThread.\nFailed in terminating RxThread.\n", true}),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

}  // namespace
