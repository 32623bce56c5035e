#include "control/response.h"

#include <chrono>
#include <cstring>

#include "control/messages.h"
#include "control/session.h"
#include "control/teardown.h"
#include "telnet/socket_rx.h"
#include "trace/session_trace.h"
#include "telnet/socket_tx.h"

namespace camera {

int lockSession(Session& session, int timeout, char* message, const WaitTexts& texts) {
  trace::SessionTrace* t = trace::active();
  const int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
  const int result = platform::waitOne(session.state.ghMutex, timeout);
  const int lastError = platform::lastError();
  if (t != nullptr) {
    t->wait(&session.trace, trace::Thread::Caller, "ghMutex", 1, timeout, result, started);
  }
  if (result == platform::kWaitObject0) return 0;
  // An abandoned mutex now belongs to this thread: give it back, or the receive worker
  // would wait for it forever.
  if (classifyWait(result, 1) == WaitKind::Abandoned) platform::releaseMutex(session.state.ghMutex);
  return reportWaitFailure(message, WaitFamily::Mutex, result, 1, lastError, texts);
}

void unlockSession(Session& session) { platform::releaseMutex(session.state.ghMutex); }

int collectResponse(Session& session, char* message) {
  std::memcpy(message, session.state.rxBuffer, kRxBufferSize);
  message[kRxBufferSize - 1] = '\0';
  const int notStored = session.state.bytesNotStored;
  clearRxBuffer(session);
  return notStored;
}

int waitForResponse(Session& session, int timeout, const char* what, int& lastError) {
  trace::SessionTrace* t = trace::active();
  const int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
  const int result =
      platform::waitAny(session.state.responseWaitSet, waitCount<ResponseWait>(), timeout);
  lastError = platform::lastError();
  if (t != nullptr) {
    t->wait(&session.trace, trace::Thread::Caller, what, waitCount<ResponseWait>(), timeout, result,
            started, {"ghApp", "tx thread", "rx thread", "ghSys"});
  }
  return result;
}

HandOver handOverLine(Session& session, const char* line, int timeout, char* message,
                      const WaitTexts& mutexTexts) {
  using Clock = std::chrono::steady_clock;
  SessionState& s = session.state;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
  for (;;) {
    if (const int code = lockSession(session, timeout, message, mutexTexts); code != 0) {
      return {HandOver::Outcome::LockFailed, code};
    }
    if (!s.promptOwed) {
      // A response completed while nobody waited (its caller gave up), with its pending
      // signal, belongs to an earlier line.
      const bool pending = platform::waitOne(s.ghApp, 0) == platform::kWaitObject0;
      if (pending || s.responseHeld) clearRxBuffer(session);
      s.promptOwed = true;
      const bool quitAnnounced = s.firmwareQuit.load() == 1;
      const unsigned number = sendLine(session, line);
      unlockSession(session);
      return {HandOver::Outcome::Sent, 0, 0, 0, number, quitAnnounced};
    }
    unlockSession(session);
    // The camera has not finished the previous line yet.
    int limit = timeout;
    if (timeout != platform::kInfinite) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      limit = left > 0 ? static_cast<int>(left) : 0;
    }
    int lastError = 0;
    const int result =
        waitForResponse(session, limit, "responseWaitSet (previous prompt)", lastError);
    if (result != signalledAt(ResponseWait::App)) {
      return {HandOver::Outcome::WaitEnded, 0, result, lastError};
    }
    // Its prompt came: look again (a completed response no longer owes one).
  }
}

void noticeEndedWorkers(Session& session) {
  SessionState& s = session.state;
  int lastError = 0;
  if (s.ghTxThread != nullptr && s.txEnded.load() != 1 &&
      platform::waitOne(s.ghTxThread, 0) == platform::kWaitObject0) {
    observeWorkerEnd(s.ghTxThread, s.txExitCode, s.txEnded, &lastError);
  }
  if (s.ghRxThread != nullptr && s.rxEnded.load() != 1 &&
      platform::waitOne(s.ghRxThread, 0) == platform::kWaitObject0) {
    observeWorkerEnd(s.ghRxThread, s.rxExitCode, s.rxEnded, &lastError);
  }
}

int reportRxEnd(Session& session, char* message, const RxEndTexts& texts) {
  SessionState& s = session.state;
  int lastError = 0;
  const bool read = observeWorkerEnd(s.ghRxThread, s.rxExitCode, s.rxEnded, &lastError);
  const int exitCode = s.rxExitCode.load();
  const bool closed = read && exitCode == CSocketRx::kExitClosedByPeer;
  reportWorkerEnd(message, closed ? texts.closedShownCode : CAMERA_ERR_THREAD_RETURNED, read,
                  exitCode, lastError, closed ? texts.closedByCamera : texts.otherCode,
                  texts.notRead);
  return CAMERA_ERR_THREAD_RETURNED;
}

bool transmitterFollowedReceiver(Session& session) {
  // The receive worker stops the transmit worker as its last step; its own thread may
  // still be exiting when the transmit worker's end is seen, so give it a moment.
  constexpr int kReceiverExitGraceMs = 1000;
  const SessionState& s = session.state;
  return s.socketTx != nullptr && s.socketTx->state.load() == CSocketTx::kStopRequested &&
         platform::waitOne(s.ghRxThread, kReceiverExitGraceMs) == platform::kWaitObject0;
}

int reportReceiverEnd(Session& session, char* message, const RxEndTexts& texts) {
  SessionState& s = session.state;
  const int code = reportRxEnd(session, message, texts);
  int txCode = 0;
  if (platform::getThreadExitCode(s.ghTxThread, &txCode)) s.txExitCode.store(txCode);
  s.txEnded.store(1);
  return code;
}

int reportTxEnd(Session& session, char* message, const char* textRead, const char* textNotRead) {
  SessionState& s = session.state;
  int lastError = 0;
  const bool read = observeWorkerEnd(s.ghTxThread, s.txExitCode, s.txEnded, &lastError);
  reportWorkerEnd(message, CAMERA_ERR_THREAD_RETURNED, read, s.txExitCode.load(), lastError,
                  textRead, textNotRead);
  return CAMERA_ERR_THREAD_RETURNED;
}

int responseWaitEnded(Session& session, int result, int lastError, char* message,
                      const ResponseWaitEnd& phase) {
  const auto teardown = [&](int code) {
    return workerTeardown(session, code, phase.timeout, phase.reportNetwork, phase.wsaStatus,
                          message);
  };
  const WaitOutcome<ResponseWait> outcome = classifyWaitOn<ResponseWait>(result);
  switch (outcome.kind) {
    case WaitKind::Signalled:
      switch (outcome.at) {
        case ResponseWait::TxThread:
          if (transmitterFollowedReceiver(session)) {
            return teardown(reportReceiverEnd(session, message, phase.rxEnd));
          }
          return teardown(reportTxEnd(session, message, "Thread Tx returned, please retry.",
                                      "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit "
                                      "Code Failed to retrieve, please retry."));
        case ResponseWait::RxThread: return teardown(reportRxEnd(session, message, phase.rxEnd));
        case ResponseWait::Sys:
          writeError(message, phase.shellCode, phase.shellText);
          return phase.shellCode;
        case ResponseWait::App:  // a completed response: collected by the caller
        case ResponseWait::Count: break;
      }
      break;
    case WaitKind::Abandoned:
      switch (outcome.at) {
        case ResponseWait::App:
          writeError(message, CAMERA_ERR_WAIT_ABORT,
                     "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry.");
          return CAMERA_ERR_WAIT_ABORT;
        case ResponseWait::TxThread:
          writeError(message, CAMERA_ERR_WAIT_ABORT,
                     "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry.");
          return teardown(CAMERA_ERR_WAIT_ABORT);
        case ResponseWait::RxThread:
          writeError(message, CAMERA_ERR_GENERIC,
                     "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect.");
          return teardown(CAMERA_ERR_GENERIC);
        case ResponseWait::Sys:
        case ResponseWait::Count: break;
      }
      break;
    case WaitKind::TimedOut:
      writeError(message, CAMERA_ERR_TIMEOUT, phase.timedOutText);
      return CAMERA_ERR_TIMEOUT;
    case WaitKind::Failed:
      writeError(message, CAMERA_ERR_WAIT_FAILED,
                 "ORVEL_EVNT_WAIT_FAILED; Messaging failure, please retry.",
                 Detail::SystemErrorCode, lastError);
      return CAMERA_ERR_WAIT_FAILED;
    case WaitKind::Other: break;
  }
  writeError(message, CAMERA_ERR_WAIT_UNKNOWN,
             "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry.", Detail::WaitReturned,
             result);
  return CAMERA_ERR_WAIT_UNKNOWN;
}

}  // namespace camera
