// Outcomes an operating system rarely produces (abandoned objects, failed or unexpected
// waits, failed creations), made to happen through the platform's test seam.
#include <string>
#include <utility>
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
  std::string text;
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
    ASSERT_EQ(connect(), CAMERA_OK) << message();
  }
  for (const Fault& fault : c.faults)
    platform::faults::inject(fault.op, fault.injection, fault.skip);
  int code = CAMERA_OK;
  switch (c.call) {
    case Call::Connect: code = connect(); break;
    case Call::Command: code = command("status"); break;
    case Call::ResetWarn: code = command("reset_warn"); break;
    case Call::Disconnect: code = disconnect(); break;
  }
  platform::faults::clear();
  EXPECT_EQ(code, c.code) << message();
  EXPECT_EQ(message(), c.text);
  EXPECT_EQ(camera::sessionExists(camera::defaultSession()), c.sessionLeft);
  if (!c.sessionLeft) expectNothingLeft();
  expectRecovery();
}

Fault waitReturns(int value, int skip = 0, int lastError = 87) {
  return {.op = Op::Wait, .injection = {.result = value, .lastError = lastError}, .skip = skip};
}

// The (skip + 1)-th call of `op` fails with `lastError`.
Fault fails(Op op, int lastError, int skip = 0) {
  return {.op = op, .injection = {.result = 0, .lastError = lastError}, .skip = skip};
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

constexpr bool kLeft = true, kGone = false;  // the session afterwards

// A row whose call's message is "Error <code>: " and `lines`, then a line end.
RareCase row(const char* name, Call call, std::vector<Fault> faults, int code, bool sessionLeft,
             const std::string& lines, camsim::Phase cameraClosesAt = camsim::Phase::None) {
  return {.name = name,
          .call = call,
          .faults = std::move(faults),
          .code = code,
          .text = "Error " + std::to_string(code) + ": " + lines + "\n",
          .sessionLeft = sessionLeft,
          .cameraClosesAt = cameraClosesAt};
}

// Texts several rows give.
const std::string kTimedOutRetry =
    "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer timeout value.";
const std::string kDisconnectTimedOut =
    "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force disconnected.";
const std::string kMessagingFailure =
    "ORVEL_EVNT_WAIT_FAILED; Messaging failure, please retry.\nSystem Error Code: 87";
const std::string kHandleFailure =
    "ORVEL_EVNT_WAIT_FAILED; Wait() Handle failure, please retry.\nSystem Error Code: ";
const std::string kEventUnknown =
    "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.\nwaitfunction returned: ";
const std::string kMutexUnknown =
    "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.\nwaitfunction returned: ";
const std::string kAppAbandoned =
    "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry.";
const std::string kTxAbandoned =
    "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry.";
const std::string kRxAbandoned =
    "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry.";
const std::string kWorkersAbandoned =
    "ORVEL_EVNT_WAIT_ABORT; Tx/Rx Thread handle object abandoned, please retry.";
const std::string kAppQuit =
    "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect.";
const std::string kMutexAbandoned = "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry.";
const std::string kMutexTimedOut =
    "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value.";
const std::string kMutexFailed = "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry.";
const std::string kRxCodeUnread =
    "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed to retrieve, please "
    "retry.\nThread Exit Code retrieve Error: 6";
// No blank after the semicolon: the text of the app phase and of a command.
const std::string kTxCodeUnread =
    "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit Code Failed to retrieve, please "
    "retry.\nThread Exit Code retrieve Error: 6";

INSTANTIATE_TEST_SUITE_P(
    ConnectSetUp, RareOutcome,
    testing::Values(
        row("StartupFails", Call::Connect,
            {{.op = Op::NetworkStartup, .injection = {.result = 10091, .lastError = 0}}},
            CAMERA_ERR_WSA, kGone,
            "WSAStartup failure\nORVEL_ERROR_WSA_ERROR; Winsock dll failure, WSAStartup "
            "returned:10091"),
        row("WrongVersion", Call::Connect,
            {{.op = Op::NetworkVersion, .injection = {.result = 0x0202, .lastError = 0}}},
            CAMERA_ERR_WSA, kGone,
            "ORVEL_ERROR_WSA_ERROR; Wrong Winsock.dll, Winsock build error, should check .dll "
            "linking process"),
        row("NoSocket", Call::Connect, {fails(Op::SocketCreate, 24)}, CAMERA_ERR_SOCK_CONNECT,
            kGone,
            "ORVEL_ERROR_SOCK_CONNECT; Connection Attempt Failure; Please check Camera Power, and "
            "network settings."),
        row("LoginEvent", Call::Connect, {fails(Op::CreateEvent, 8, 0)}, CAMERA_ERR_EVENT_CREATE,
            kGone, "ORVEL_ERROR_EVENT_CREATE; Login Event creation failure.\nGetLastError: 8"),
        row("PasswordEvent", Call::Connect, {fails(Op::CreateEvent, 8, 1)}, CAMERA_ERR_EVENT_CREATE,
            kGone, "ORVEL_ERROR_EVENT_CREATE; Password Event creation failure.\nGetLastError: 8"),
        row("SysEvent", Call::Connect, {fails(Op::CreateEvent, 8, 2)}, CAMERA_ERR_EVENT_CREATE,
            kGone, "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure.\nGetLastError: 8"),
        row("AppEvent", Call::Connect, {fails(Op::CreateEvent, 8, 3)}, CAMERA_ERR_EVENT_CREATE,
            kGone, "ORVEL_ERROR_EVENT_CREATE; App Event creation failure.\nGetLastError: 8"),
        row("TxEvent", Call::Connect, {fails(Op::CreateEvent, 8, 4)}, CAMERA_ERR_EVENT_CREATE,
            kGone, "ORVEL_ERROR_EVENT_CREATE; Tx Event creation failure.\nGetLastError: 8"),
        row("RxEvent", Call::Connect, {fails(Op::CreateEvent, 8, 5)}, CAMERA_ERR_EVENT_CREATE,
            kGone, "ORVEL_ERROR_EVENT_CREATE; Rx Event creation failure.\nGetLastError: 8"),
        row("ExistingEventResetFails", Call::Connect,
            {{.op = Op::CreateEvent, .injection = {.result = 1, .lastError = 183}, .skip = 2},
             fails(Op::ResetEvent, 6)},
            CAMERA_ERR_EVENT_CREATE, kGone,
            "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure, reset failure.\n"
            "GetLastError: 6"),
        row("Mutex", Call::Connect, {fails(Op::CreateMutex, 12)}, CAMERA_ERR_MUTEX_CREATE, kGone,
            "ORVEL_MUTEX_CREATE; CreateMutex() failure.\nGetLastError: 12"),
        row("ReceiveWorker", Call::Connect, {fails(Op::CreateThread, 11, 0)},
            CAMERA_ERR_SOCK_CREATE, kGone,
            "ORVEL_ERROR_SOCK_CREAT; SocketRx init failure. System failure, please try to kill "
            "duplicate process."),
        row("TransmitWorker", Call::Connect, {fails(Op::CreateThread, 11, 1)},
            CAMERA_ERR_SOCK_CREATE, kGone,
            "ORVEL_ERROR_SOCK_CREAT; SocketTx init failure. System failure, please try to kill "
            "duplicate process.")),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    LoginPhase, RareOutcome,
    testing::Values(
        row("AppSignalled", Call::Connect, {waitReturns(3)}, CAMERA_ERR_WAIT_SEQUENCE, kGone,
            "ORVEL_EVNT_WAIT_SEQ_ERR; Event(hApp) object signaled, please rerun your "
            "application."),
        row("TxEndedCodeUnread", Call::Connect, {waitReturns(4), fails(Op::GetExitCode, 6)},
            CAMERA_ERR_THREAD_RETURNED, kGone,
            "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Tx returned, Exit Code Failed to retrieve, "
            "please retry.\nThread Exit Code retrieve Error: 6"),
        row("RxEndedCodeUnread", Call::Connect, {fails(Op::GetExitCode, 6)},
            CAMERA_ERR_THREAD_RETURNED, kGone, kRxCodeUnread, camsim::Phase::Login),
        row("LoginAbandoned", Call::Connect, {waitReturns(128)}, CAMERA_ERR_WAIT_ABORT, kGone,
            "ORVEL_EVNT_WAIT_ABORT; Event(Login) object abandoned, please retry."),
        row("PasswordAbandoned", Call::Connect, {waitReturns(129)}, CAMERA_ERR_WAIT_ABORT, kGone,
            "ORVEL_EVNT_WAIT_ABORT; Event(Password) object abandoned, please retry."),
        row("ShellAbandoned", Call::Connect, {waitReturns(130)}, CAMERA_ERR_WAIT_ABORT, kGone,
            "ORVEL_EVNT_WAIT_ABORT; Event(System Prompt) object abandoned, please retry."),
        row("AppAbandoned", Call::Connect, {waitReturns(131)}, CAMERA_ERR_WAIT_ABORT, kGone,
            "ORVEL_EVNT_WAIT_ABORT; Event object abandoned, please retry."),
        row("TxAbandoned", Call::Connect, {waitReturns(132)}, CAMERA_ERR_WAIT_ABORT, kGone,
            kTxAbandoned),
        row("RxAbandoned", Call::Connect, {waitReturns(133)}, CAMERA_ERR_WAIT_ABORT, kGone,
            kRxAbandoned),
        row("TimedOut", Call::Connect, {waitReturns(258)}, CAMERA_ERR_TIMEOUT, kGone,
            kTimedOutRetry),
        row("Failed", Call::Connect, {waitReturns(-1)}, CAMERA_ERR_WAIT_FAILED, kGone,
            kMessagingFailure),
        row("Unexpected", Call::Connect, {waitReturns(134)}, CAMERA_ERR_WAIT_UNKNOWN, kGone,
            kEventUnknown + "134"),
        row("TeardownAbandoned", Call::Connect, {waitReturns(258), waitReturns(128)},
            CAMERA_ERR_WAIT_ABORT, kLeft, kWorkersAbandoned),
        row("TeardownTimedOut", Call::Connect, {waitReturns(258), waitReturns(258)},
            CAMERA_ERR_TIMEOUT, kLeft, kDisconnectTimedOut),
        row("TeardownFailed", Call::Connect, {waitReturns(258), waitReturns(-1, 0, 6)},
            CAMERA_ERR_WAIT_FAILED, kLeft, kHandleFailure + "6"),
        row("TeardownUnexpected", Call::Connect, {waitReturns(258), waitReturns(42)},
            CAMERA_ERR_WAIT_UNKNOWN, kLeft, kEventUnknown + "42")),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    AppPhase, RareOutcome,
    testing::Values(
        row("TxEndedCodeUnread", Call::Connect,
            {waitReturns(1, kAppPhase), fails(Op::GetExitCode, 6)}, CAMERA_ERR_THREAD_RETURNED,
            kGone, kTxCodeUnread),
        row("ShellPrompt", Call::Connect, {waitReturns(3, kAppPhase)}, CAMERA_ERR_WAIT_SEQUENCE,
            kLeft,
            "ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please make sure no other "
            "control session is running or Camera app_main is not already running."),
        row("AppAbandoned", Call::Connect, {waitReturns(128, kAppPhase)}, CAMERA_ERR_WAIT_ABORT,
            kLeft, kAppAbandoned),
        row("TxAbandoned", Call::Connect, {waitReturns(129, kAppPhase)}, CAMERA_ERR_WAIT_ABORT,
            kGone, kTxAbandoned),
        row("RxAbandoned", Call::Connect, {waitReturns(130, kAppPhase)}, CAMERA_ERR_GENERIC, kGone,
            kAppQuit),
        row("ShellAbandoned", Call::Connect, {waitReturns(131, kAppPhase)}, CAMERA_ERR_WAIT_UNKNOWN,
            kLeft, kEventUnknown + "131"),
        row("TimedOut", Call::Connect, {waitReturns(258, kAppPhase)}, CAMERA_ERR_TIMEOUT, kLeft,
            kTimedOutRetry),
        row("Failed", Call::Connect, {waitReturns(-1, kAppPhase)}, CAMERA_ERR_WAIT_FAILED, kLeft,
            kMessagingFailure),
        row("Unexpected", Call::Connect, {waitReturns(7, kAppPhase)}, CAMERA_ERR_WAIT_UNKNOWN,
            kLeft, kEventUnknown + "7")),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Command, RareOutcome,
    testing::Values(
        row("TxEndedCodeUnread", Call::Command,
            {waitReturns(1, kResponseWait), fails(Op::GetExitCode, 6)}, CAMERA_ERR_THREAD_RETURNED,
            kGone, kTxCodeUnread),
        row("RxEndedCodeUnread", Call::Command, {fails(Op::GetExitCode, 6)},
            CAMERA_ERR_THREAD_RETURNED, kGone, kRxCodeUnread, camsim::Phase::Command),
        row("ShellPrompt", Call::Command, {waitReturns(3, kResponseWait)}, CAMERA_ERR_WAIT_ABORT,
            kLeft,
            "ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to error, please reboot camera "
            "and retry."),
        row("AppAbandoned", Call::Command, {waitReturns(128, kResponseWait)}, CAMERA_ERR_WAIT_ABORT,
            kLeft, kAppAbandoned),
        row("TxAbandoned", Call::Command, {waitReturns(129, kResponseWait)}, CAMERA_ERR_WAIT_ABORT,
            kGone, kTxAbandoned),
        row("RxAbandoned", Call::Command, {waitReturns(130, kResponseWait)}, CAMERA_ERR_GENERIC,
            kGone, kAppQuit),
        row("TimedOut", Call::Command, {waitReturns(258, kResponseWait)}, CAMERA_ERR_TIMEOUT, kLeft,
            kTimedOutRetry),
        row("Failed", Call::Command, {waitReturns(-1, kResponseWait)}, CAMERA_ERR_WAIT_FAILED,
            kLeft, kMessagingFailure),
        row("Unexpected", Call::Command, {waitReturns(131, kResponseWait)}, CAMERA_ERR_WAIT_UNKNOWN,
            kLeft, kEventUnknown + "131"),
        row("MutexAbandoned", Call::Command, {waitReturns(128, kCollectMutex)},
            CAMERA_ERR_MUTEX_ABANDONED, kLeft, kMutexAbandoned),
        row("MutexTimedOut", Call::Command, {waitReturns(258, kCollectMutex)},
            CAMERA_ERR_MUTEX_TIMEOUT, kLeft, kMutexTimedOut),
        row("MutexFailed", Call::Command, {waitReturns(-1, kCollectMutex)}, CAMERA_ERR_MUTEX_FAILED,
            kLeft, kMutexFailed),
        row("MutexUnexpected", Call::Command, {waitReturns(1, kCollectMutex)},
            CAMERA_ERR_MUTEX_UNKNOWN, kLeft, kMutexUnknown + "1"),
        row("ResetMutexAbandoned", Call::ResetWarn, {waitReturns(128, kResetMutex)},
            CAMERA_ERR_MUTEX_ABANDONED, kLeft, kMutexAbandoned),
        row("ResetMutexTimedOut", Call::ResetWarn, {waitReturns(258, kResetMutex)},
            CAMERA_ERR_MUTEX_TIMEOUT, kLeft, kMutexTimedOut),
        row("ResetMutexFailed", Call::ResetWarn, {waitReturns(-1, kResetMutex)},
            CAMERA_ERR_MUTEX_FAILED, kLeft, kMutexFailed),
        row("ResetMutexUnexpected", Call::ResetWarn, {waitReturns(2, kResetMutex)},
            CAMERA_ERR_MUTEX_UNKNOWN, kLeft, kMutexUnknown + "2")),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Disconnect, RareOutcome,
    testing::Values(
        row("ShellAbandoned", Call::Disconnect, {waitReturns(128, kShellPromptWait)},
            CAMERA_ERR_WAIT_ABORT, kGone, kRxAbandoned),
        row("ShellTimedOut", Call::Disconnect, {waitReturns(258, kShellPromptWait)},
            CAMERA_ERR_TIMEOUT, kGone,
            "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; Force closed connection."),
        row("ShellFailed", Call::Disconnect, {waitReturns(-1, kShellPromptWait)},
            CAMERA_ERR_WAIT_FAILED, kGone,
            "ORVEL_EVNT_WAIT_FAILED; Messaging failure; Force closed connection.\n"
            "System Error Code: 87"),
        row("ShellUnexpected", Call::Disconnect, {waitReturns(5, kShellPromptWait)},
            CAMERA_ERR_WAIT_UNKNOWN, kGone,
            "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Force closed connection.\n"
            "waitfunction returned: 5"),
        row("MutexAbandoned", Call::Disconnect, {waitReturns(128, kByeMutex)},
            CAMERA_ERR_MUTEX_ABANDONED, kGone, kMutexAbandoned),
        row("MutexTimedOut", Call::Disconnect, {waitReturns(258, kByeMutex)},
            CAMERA_ERR_MUTEX_TIMEOUT, kGone,
            "ORVEL_MUTEX_TIMEOUT; ghMutex timeout; please retry with longer timeout value."),
        row("MutexFailed", Call::Disconnect, {waitReturns(-1, kByeMutex)}, CAMERA_ERR_MUTEX_FAILED,
            kGone, kMutexFailed + "\nSystem Error Code: 87"),
        row("MutexUnexpected", Call::Disconnect, {waitReturns(3, kByeMutex)},
            CAMERA_ERR_MUTEX_UNKNOWN, kGone, kMutexUnknown + "3"),
        row("WorkersAbandoned", Call::Disconnect, {waitReturns(129, kWorkersWait)},
            CAMERA_ERR_WAIT_ABORT, kGone, kWorkersAbandoned),
        row("WorkersTimedOut", Call::Disconnect, {waitReturns(258, kWorkersWait)},
            CAMERA_ERR_TIMEOUT, kGone, kDisconnectTimedOut),
        row("WorkersFailed", Call::Disconnect, {waitReturns(-1, kWorkersWait)},
            CAMERA_ERR_WAIT_FAILED, kGone, kHandleFailure + "87"),
        row("WorkersUnexpected", Call::Disconnect, {waitReturns(1, kWorkersWait)},
            CAMERA_ERR_WAIT_UNKNOWN, kGone, kEventUnknown + "1"),
        // The forced teardown's own wait fails too: it ends the workers itself.
        row("ForcedWaitTimedOut", Call::Disconnect,
            {waitReturns(258, kShellPromptWait), waitReturns(258)}, CAMERA_ERR_TIMEOUT, kGone,
            kDisconnectTimedOut),
        // Workers that cannot be ended keep the session's objects alive; a later call ends it.
        // TerminateThread fails too: Windows can end a thread from outside, POSIX cannot.
        row("WorkersCannotBeEnded", Call::Disconnect,
            {waitReturns(258, kShellPromptWait), waitReturns(258), waitReturns(258),
             waitReturns(258), fails(Op::TerminateThread, 5), fails(Op::TerminateThread, 5)},
            CAMERA_ERR_TIMEOUT, kLeft,
            kDisconnectTimedOut +
                "\nFailed in terminating TxThread.\nFailed in terminating RxThread.")),
    [](const testing::TestParamInfo<RareCase>& info) { return info.param.name; });

}  // namespace
