#include "control/response.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "control/messages.h"
#include "control/session.h"
#include "control/teardown.h"
#include "telnet/socket_rx.h"
#include "trace/session_trace.h"
#include "telnet/socket_tx.h"

namespace camera {

int lockSession(Session& session, int timeout, char* message, const MutexWaitOutcomes& outcomes) {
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
  return reportWaitFailure(message, result, 1, lastError, outcomes);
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
                      const MutexWaitOutcomes& mutexOutcomes, LinePause pause) {
  using Clock = telnet::Clock;
  SessionState& s = session.state;
  // The limit starts when the line's pause ends.
  const auto deadline =
      std::max(Clock::now(), pause.due) + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
  for (;;) {
    if (const int code = lockSession(session, timeout, message, mutexOutcomes); code != 0) {
      return {HandOver::Outcome::LockFailed, code};
    }
    if (!s.promptOwed) {
      // A response completed while nobody waited (its caller gave up), with its pending
      // signal, belongs to an earlier line.
      const bool pending = platform::waitOne(s.ghApp, 0) == platform::kWaitObject0;
      if (pending || s.responseHeld) clearRxBuffer(session);
      s.promptOwed = true;
      const bool quitAnnounced = s.firmwareQuit.load() == 1;
      const unsigned number = sendLine(session, line, false, pause);
      unlockSession(session);
      return {HandOver::Outcome::Sent, 0, 0, 0, number, quitAnnounced};
    }
    unlockSession(session);
    // The camera has not finished the previous line yet.
    int limit = timeout;
    if (timeout != platform::kInfinite) {
      // Rounded up: the wait ends no sooner than the limit.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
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

int reportRxEnd(Session& session, char* message, const RxEndOutcomes& outcomes) {
  SessionState& s = session.state;
  int lastError = 0;
  const bool read = observeWorkerEnd(s.ghRxThread, s.rxExitCode, s.rxEnded, &lastError);
  const int exitCode = s.rxExitCode.load();
  const bool closed = read && exitCode == CSocketRx::kExitClosedByPeer;
  reportWorkerEnd(message, read, exitCode, lastError,
                  closed ? outcomes.closedByCamera : outcomes.otherCode, outcomes.notRead);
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

int reportReceiverEnd(Session& session, char* message, const RxEndOutcomes& outcomes) {
  SessionState& s = session.state;
  const int code = reportRxEnd(session, message, outcomes);
  int txCode = 0;
  if (platform::getThreadExitCode(s.ghTxThread, &txCode)) s.txExitCode.store(txCode);
  s.txEnded.store(1);
  return code;
}

int reportTxEnd(Session& session, char* message, Outcome read, Outcome notRead) {
  SessionState& s = session.state;
  int lastError = 0;
  const bool codeRead = observeWorkerEnd(s.ghTxThread, s.txExitCode, s.txEnded, &lastError);
  reportWorkerEnd(message, codeRead, s.txExitCode.load(), lastError, read, notRead);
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
          return teardown(reportTxEnd(session, message, Outcome::TransmitterReturned,
                                      Outcome::TransmitterExitCodeUnread));
        case ResponseWait::RxThread: return teardown(reportRxEnd(session, message, phase.rxEnd));
        case ResponseWait::Sys: return writeError(message, phase.shell);
        case ResponseWait::App:  // a completed response: collected by the caller
        case ResponseWait::Count: break;
      }
      break;
    case WaitKind::Abandoned:
      switch (outcome.at) {
        case ResponseWait::App: return writeError(message, Outcome::AppEventAbandoned);
        case ResponseWait::TxThread:
          return teardown(writeError(message, Outcome::TxThreadAbandoned));
        case ResponseWait::RxThread:
          return teardown(writeError(message, Outcome::AppQuitUnexpectedly));
        case ResponseWait::Sys:
        case ResponseWait::Count: break;
      }
      break;
    case WaitKind::TimedOut: return writeError(message, phase.timedOut);
    case WaitKind::Failed:
      return writeError(message, {Outcome::MessagingFailed, Detail::SystemErrorCode}, lastError);
    case WaitKind::Other: break;
  }
  return writeError(message, {Outcome::WaitUndefined, Detail::WaitReturned}, result);
}

}  // namespace camera
