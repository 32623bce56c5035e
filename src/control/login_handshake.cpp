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

constexpr RxEndOutcomes kRxEnd = {
    Outcome::CameraClosedDuringConnect,
    Outcome::ReceiverReturned,
    Outcome::ReceiverExitCodeUnread,
};

// Ends the session with network clean-up; its own failure replaces code and message.
int teardown(Session& session, int code, int* wsaStatus, char* message, int timeout) {
  return workerTeardown(session, code, timeout, true, wsaStatus, message);
}

int appPhase(Session& session, int* wsaStatus, char* message, int timeout) {
  int lastError = 0;
  const int result = waitForResponse(session, timeout, "responseWaitSet", lastError);
  if (result == signalledAt(ResponseWait::App)) {
    if (const int code = lockSession(session, timeout, message, kSessionMutexWait); code != 0) {
      return code;
    }
    Notices notices;
    notices.bytesNotStored = collectResponse(session, message);
    appendNotices(message, notices);
    unlockSession(session);
    return 0;
  }
  const ResponseWaitEnd phase = {
      kRxEnd, Outcome::AppDidNotStart, Outcome::CameraDidNotAnswer, timeout, true, wsaStatus,
  };
  return responseWaitEnded(session, result, lastError, message, phase);
}

// The outcome of each object of connectWaitSet abandoned, in its order.
constexpr Outcome kAbandoned[waitCount<ConnectWait>()] = {
    Outcome::LoginEventAbandoned, Outcome::PasswordEventAbandoned, Outcome::SysEventAbandoned,
    Outcome::EventAbandoned,      Outcome::TxThreadAbandoned,      Outcome::RxThreadAbandoned,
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
        return teardown(session, writeError(message, kAbandoned[waitIndex(outcome.at)]), wsaStatus,
                        message, timeout);
      case WaitKind::TimedOut:
        return teardown(session, writeError(message, Outcome::CameraDidNotAnswer), wsaStatus,
                        message, timeout);
      case WaitKind::Failed:
        return teardown(
            session,
            writeError(message, {Outcome::MessagingFailed, Detail::SystemErrorCode}, lastError),
            wsaStatus, message, timeout);
      case WaitKind::Other:
        return teardown(session,
                        writeError(message, {Outcome::WaitUndefined, Detail::WaitReturned}, result),
                        wsaStatus, message, timeout);
    }
    switch (outcome.at) {
      case ConnectWait::Login:
      case ConnectWait::Password: {
        // A third login prompt, or a third password prompt (a camera that asks for the
        // password again instead of the login): the login was refused twice.
        const bool login = outcome.at == ConnectWait::Login;
        int& attempts = login ? loginAttempts : passwordAttempts;
        if (attempts > 1) {
          return teardown(session, writeError(message, Outcome::LoginRefused), wsaStatus, message,
                          timeout);
        }
        ++attempts;
        sendLine(session, login ? loginLine : passwordLine, !login);
        break;
      }
      case ConnectWait::Sys:
        sendLine(session, appLine);
        return appPhase(session, wsaStatus, message, timeout);
      case ConnectWait::App:
        return teardown(session, writeError(message, Outcome::AppPromptOutOfTurn), wsaStatus,
                        message, timeout);
      case ConnectWait::TxThread:
        if (transmitterFollowedReceiver(session)) {
          return teardown(session, reportReceiverEnd(session, message, kRxEnd), wsaStatus, message,
                          timeout);
        }
        return teardown(session,
                        reportTxEnd(session, message, Outcome::TransmitterReturned,
                                    Outcome::TransmitterExitCodeUnreadAtLogin),
                        wsaStatus, message, timeout);
      case ConnectWait::RxThread:
      case ConnectWait::Count:
        return teardown(session, reportRxEnd(session, message, kRxEnd), wsaStatus, message,
                        timeout);
    }
  }
}

}  // namespace camera
