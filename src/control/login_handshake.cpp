// Connect, second half: the login dialogue and the start of app_main.
#include "control/login_handshake.h"

#include "control/messages.h"
#include "control/response.h"
#include "control/session.h"
#include "control/teardown.h"
#include "trace/session_trace.h"
#include "control/wait_outcomes.h"

namespace camera {
namespace {

const RxEndTexts kRxEndTexts = {
    "ORVEL_THREAD_CON_CLOSED; connection closed by camera, please reconnect.",
    CAMERA_ERR_THREAD_CON_CLOSED,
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
int teardown(Session& session, int code, int* wsaStatus, char* message, int timeout) {
  return workerTeardown(session, code, timeout, true, wsaStatus, message);
}

int appPhase(Session& session, int* wsaStatus, char* message, int timeout) {
  int lastError = 0;
  const int result = waitForResponse(session, timeout, "responseWaitSet", lastError);
  if (result == signalledAt(ResponseWait::App)) {
    if (const int code = lockSession(session, timeout, message, kMutexTexts); code != 0) {
      return code;
    }
    Notices notices;
    notices.bytesNotStored = collectResponse(session, message);
    appendNotices(message, notices);
    unlockSession(session);
    return 0;
  }
  const ResponseWaitEnd phase = {
      kRxEndTexts,
      CAMERA_ERR_WAIT_SEQUENCE,
      "ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please make sure no other "
      "control session is running or Camera app_main is not already running.",
      kTimedOut,
      timeout,
      true,
      wsaStatus,
  };
  return responseWaitEnded(session, result, lastError, message, phase);
}

const char* const kAbandonedTexts[waitCount<ConnectWait>()] = {
    "ORVEL_EVNT_WAIT_ABORT; Event(Login) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Event(Password) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Event(System Prompt) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Event object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry.",
    "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry.",
};

}  // namespace

int loginHandshake(Session& session, const char* loginLine, const char* passwordLine,
                   const char* appLine, int* wsaStatus, char* message, int timeout) {
  int loginAttempts = 0;
  int passwordAttempts = 0;
  for (;;) {
    trace::SessionTrace* t = trace::active();
    const int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
    const int result =
        platform::waitAny(session.state.connectWaitSet, waitCount<ConnectWait>(), timeout);
    const int lastError = platform::lastError();
    if (t != nullptr) {
      t->wait(&session.trace, trace::Thread::Caller, "connectWaitSet", waitCount<ConnectWait>(),
              timeout, result, started,
              {"ghLogin", "ghPassword", "ghSys", "ghApp", "tx thread", "rx thread"});
    }
    const WaitOutcome<ConnectWait> outcome = classifyWaitOn<ConnectWait>(result);
    switch (outcome.kind) {
      case WaitKind::Signalled: break;
      case WaitKind::Abandoned:
        writeError(message, CAMERA_ERR_WAIT_ABORT, kAbandonedTexts[waitIndex(outcome.at)]);
        return teardown(session, CAMERA_ERR_WAIT_ABORT, wsaStatus, message, timeout);
      case WaitKind::TimedOut:
        writeError(message, CAMERA_ERR_TIMEOUT, kTimedOut);
        return teardown(session, CAMERA_ERR_TIMEOUT, wsaStatus, message, timeout);
      case WaitKind::Failed:
        writeError(message, CAMERA_ERR_WAIT_FAILED, kMessagingFailure, Detail::SystemErrorCode,
                   lastError);
        return teardown(session, CAMERA_ERR_WAIT_FAILED, wsaStatus, message, timeout);
      case WaitKind::Other:
        writeError(message, CAMERA_ERR_WAIT_UNKNOWN, kUndefined, Detail::WaitReturned, result);
        return teardown(session, CAMERA_ERR_WAIT_UNKNOWN, wsaStatus, message, timeout);
    }
    switch (outcome.at) {
      case ConnectWait::Login:
      case ConnectWait::Password: {
        // A third login prompt, or a third password prompt (a camera that asks for the
        // password again instead of the login): the login was refused twice.
        const bool login = outcome.at == ConnectWait::Login;
        int& attempts = login ? loginAttempts : passwordAttempts;
        if (attempts > 1) {
          writeError(message, CAMERA_ERR_ARG_INVALID, kLoginFailure);
          return teardown(session, CAMERA_ERR_ARG_INVALID, wsaStatus, message, timeout);
        }
        ++attempts;
        sendLine(session, login ? loginLine : passwordLine, !login);
        break;
      }
      case ConnectWait::Sys:
        sendLine(session, appLine);
        return appPhase(session, wsaStatus, message, timeout);
      case ConnectWait::App:
        writeError(message, CAMERA_ERR_WAIT_SEQUENCE,
                   "ORVEL_EVNT_WAIT_SEQ_ERR; Event(hApp) object signaled, please rerun your "
                   "application.");
        return teardown(session, CAMERA_ERR_WAIT_SEQUENCE, wsaStatus, message, timeout);
      case ConnectWait::TxThread:
        if (transmitterFollowedReceiver(session)) {
          return teardown(session, reportReceiverEnd(session, message, kRxEndTexts), wsaStatus,
                          message, timeout);
        }
        return teardown(session,
                        reportTxEnd(session, message, "Thread Tx returned, please retry.",
                                    "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Tx returned, Exit "
                                    "Code Failed to retrieve, please retry."),
                        wsaStatus, message, timeout);
      case ConnectWait::RxThread:
      case ConnectWait::Count:
        return teardown(session, reportRxEnd(session, message, kRxEndTexts), wsaStatus, message,
                        timeout);
    }
  }
}

}  // namespace camera
