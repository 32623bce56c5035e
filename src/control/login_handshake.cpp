// Connect, second half: the login dialogue and the start of app_main.
#include "control/login_handshake.h"

#include "control/messages.h"
#include "control/response.h"
#include "control/session_state.h"
#include "control/teardown.h"
#include "control/wait_outcomes.h"

namespace camera {
namespace {

const RxEndTexts kRxEndTexts = {
    "ORVEL_THREAD_CON_CLOSED; connection closed by camera, please reconnect.",
    -301,
    "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, please retry.",
    "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed to retrieve, please "
    "retry.",
};

const char* const kLoginFailure =
    "ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check login info.";
const char* const kTimedOut =
    "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer timeout value.";
const char* const kMessagingFailure = "ORVEL_EVNT_WAIT_FAILED; Messaging failure, please retry.";
const char* const kUndefined = "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.";

const WaitTexts kMutexTexts = {
    "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry.",
    "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value.",
    "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry.",
    "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.",
    Detail::None,
};

// Ends the session with network clean-up; its own failure replaces code and message.
int teardown(int code, int* wsaStatus, char* message, int timeout) {
  return workerTeardown(code, timeout, true, wsaStatus, message);
}

// Indices of connectWaitSet.
enum ConnectEvent { kLogin = 0, kPassword, kShell, kApp, kTxThread, kRxThread };
// Indices of responseWaitSet.
enum ResponseEvent { kRespApp = 0, kRespTxThread, kRespRxThread, kRespShell };

int appPhase(int* wsaStatus, char* message, int timeout) {
  const int result = platform::waitAny(gSession.responseWaitSet, 4, timeout);
  const int lastError = platform::lastError();
  switch (result) {
    case kRespApp: {
      if (const int code = lockSession(timeout, message, kMutexTexts); code != 0) return code;
      Notices notices;
      notices.bytesNotStored = collectResponse(message);
      appendNotices(message, notices);
      unlockSession();
      return 0;
    }
    case kRespTxThread:
      if (transmitterFollowedReceiver()) {
        return teardown(reportReceiverEnd(message, kRxEndTexts), wsaStatus, message, timeout);
      }
      return teardown(reportTxEnd(message, "Thread Tx returned, please retry.",
                                  "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit Code "
                                  "Failed to retrieve, please retry."),
                      wsaStatus, message, timeout);
    case kRespRxThread:
      return teardown(reportRxEnd(message, kRxEndTexts), wsaStatus, message, timeout);
    case kRespShell:
      writeError(message, -205,
                 "ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please make sure no "
                 "other control session is running or Camera app_main is not already running.");
      return -205;
    case platform::kWaitAbandoned0 + kRespApp:
      writeError(message, -201, "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry.");
      return -201;
    case platform::kWaitAbandoned0 + kRespTxThread:
      writeError(message, -201,
                 "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry.");
      return teardown(-201, wsaStatus, message, timeout);
    case platform::kWaitAbandoned0 + kRespRxThread:
      writeError(message, -1,
                 "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect.");
      return teardown(-1, wsaStatus, message, timeout);
    case platform::kWaitTimeout:
      writeError(message, -202, kTimedOut);
      return -202;
    case platform::kWaitFailed:
      writeError(message, -203, kMessagingFailure, Detail::SystemErrorCode, lastError);
      return -203;
    default:
      writeError(message, -204, kUndefined, Detail::WaitReturned, result);
      return -204;
  }
}

const char* const kAbandonedTexts[6] = {
    "ORVEL_EVNT_WAIT_ABORT; Event(Login) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Event(Password) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Event(System Prompt) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Event object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry.",
};

}  // namespace

int loginHandshake(const char* loginLine, const char* passwordLine, const char* appLine,
                   int* wsaStatus, char* message, int timeout) {
  int loginAttempts = 0;
  int passwordAttempts = 0;
  for (;;) {
    const int result = platform::waitAny(gSession.connectWaitSet, 6, timeout);
    const int lastError = platform::lastError();
    int index = 0;
    switch (classifyWait(result, 6, &index)) {
      case WaitKind::Signalled:
        break;
      case WaitKind::Abandoned:
        writeError(message, -201, kAbandonedTexts[index]);
        return teardown(-201, wsaStatus, message, timeout);
      case WaitKind::TimedOut:
        writeError(message, -202, kTimedOut);
        return teardown(-202, wsaStatus, message, timeout);
      case WaitKind::Failed:
        writeError(message, -203, kMessagingFailure, Detail::SystemErrorCode, lastError);
        return teardown(-203, wsaStatus, message, timeout);
      case WaitKind::Other:
        writeError(message, -204, kUndefined, Detail::WaitReturned, result);
        return teardown(-204, wsaStatus, message, timeout);
    }
    switch (index) {
      case kLogin:
      case kPassword: {
        // A third login prompt, or a third password prompt (a camera that asks for the
        // password again instead of the login): the login was refused twice.
        int& attempts = index == kLogin ? loginAttempts : passwordAttempts;
        if (attempts > 1) {
          writeError(message, -3, kLoginFailure);
          return teardown(-3, wsaStatus, message, timeout);
        }
        ++attempts;
        sendLine(index == kLogin ? loginLine : passwordLine);
        break;
      }
      case kShell:
        sendLine(appLine);
        return appPhase(wsaStatus, message, timeout);
      case kApp:
        writeError(message, -205,
                   "ORVEL_EVNT_WAIT_SEQ_ERR; Event(hApp) object signaled, please rerun your "
                   "application.");
        return teardown(-205, wsaStatus, message, timeout);
      case kTxThread:
        if (transmitterFollowedReceiver()) {
          return teardown(reportReceiverEnd(message, kRxEndTexts), wsaStatus, message, timeout);
        }
        return teardown(reportTxEnd(message, "Thread Tx returned, please retry.",
                                    "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Tx returned, Exit Code "
                                    "Failed to retrieve, please retry."),
                        wsaStatus, message, timeout);
      case kRxThread:
      default:
        return teardown(reportRxEnd(message, kRxEndTexts), wsaStatus, message, timeout);
    }
  }
}

}  // namespace camera
