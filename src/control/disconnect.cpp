// Ending the session: politely with "bye" and "exit" when the camera cooperates, by force
// otherwise. The session is gone afterwards whatever the result.
#include <cstring>

#include "control/messages.h"
#include "control/operations.h"
#include "control/response.h"
#include "control/session.h"
#include "control/teardown.h"
#include "trace/session_trace.h"
#include "control/wait_outcomes.h"

namespace camera {
namespace {

// Positions in the set waited on after "bye": the shell prompt, or the end of the connection.
enum class ByeWait { Sys, RxThread, Count };

// The receive worker ended during the polite road: the camera closed the connection.
int connectionGone(Session& session, char* message) {
  SessionState& s = session.state;
  int lastError = 0;
  observeWorkerEnd(s.ghRxThread, s.rxExitCode, s.rxEnded, &lastError);
  return writeConnectionClosed(message);
}

// Hands "bye" over once app_main's prompt for the previous line is showing.
int sendBye(Session& session, char* message, int timeout) {
  for (;;) {
    const HandOver handOver =
        handOverLine(session, "bye\r", timeout, message, kDisconnectMutexWait);
    switch (handOver.outcome) {
      case HandOver::Outcome::Sent: return 0;
      case HandOver::Outcome::LockFailed: return handOver.code;
      case HandOver::Outcome::WaitEnded: break;
    }
    const WaitOutcome<ResponseWait> outcome = classifyWaitOn<ResponseWait>(handOver.waitResult);
    if (outcome.kind == WaitKind::Signalled) {
      switch (outcome.at) {
        case ResponseWait::TxThread:  // the transmit worker ends only with the receive worker
        case ResponseWait::RxThread: return connectionGone(session, message);
        case ResponseWait::Sys:  // the previous line ended app_main: "bye" then goes to the shell
          continue;
        case ResponseWait::App:
        case ResponseWait::Count: break;
      }
    }
    return reportWaitFailure(message, handOver.waitResult, waitCount<ResponseWait>(),
                             handOver.lastError, kPreviousPromptBeforeByeWait);
  }
}

// The polite road; returns 0 when the session ended, else the code for the forced teardown.
int politeEnd(Session& session, int* wsaStatus, char* message, int timeout) {
  SessionState& s = session.state;
  // Unlike a command line's, bye's pause is this thread's, and "bye" is handed over after
  // it: the hand-over drops whatever completed before it, and the wait after "bye" watches
  // the shell prompt, not app_main's, so it could not tell a prompt that arrived unbidden
  // during the pause from bye's parting text (held, it would take that text's place).
  pauseBeforeLine(session);
  if (const int code = sendBye(session, message, timeout); code != 0) return code;

  // The shell prompt, or the end of the connection, which nobody then waits for.
  platform::Handle promptOrEnd[waitCount<ByeWait>()] = {};
  promptOrEnd[waitIndex(ByeWait::Sys)] = s.ghSys;
  promptOrEnd[waitIndex(ByeWait::RxThread)] = s.ghRxThread;
  trace::SessionTrace* t = trace::active();
  int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
  const int prompt = platform::waitAny(promptOrEnd, waitCount<ByeWait>(), timeout);
  const int promptError = platform::lastError();
  if (t != nullptr) {
    t->wait(&session.trace, trace::Thread::Caller, "shell prompt or rx end", waitCount<ByeWait>(),
            timeout, prompt, started, {"ghSys", "rx thread"});
  }
  if (prompt == signalledAt(ByeWait::RxThread)) return connectionGone(session, message);
  if (prompt != signalledAt(ByeWait::Sys)) {
    return reportWaitFailure(message, prompt, waitCount<ByeWait>(), promptError, kShellPromptWait);
  }

  if (const int code = lockSession(session, timeout, message, kDisconnectMutexWait); code != 0)
    return code;
  Notices notices;
  notices.bytesNotStored = collectResponse(session, message);  // app_main's parting text
  appendNotices(message, notices);
  unlockSession(session);

  sendLine(session, "exit\r\r");
  started = t != nullptr ? trace::SessionTrace::now() : 0;
  const int ended = platform::waitAll(s.workerSet, waitCount<WorkerWait>(), timeout);
  const int endedError = platform::lastError();
  if (t != nullptr) {
    t->wait(&session.trace, trace::Thread::Caller, "workerSet (all)", waitCount<WorkerWait>(),
            timeout, ended, started, {"tx thread", "rx thread"});
  }
  if (ended != platform::kWaitObject0) {
    return reportWaitFailure(message, ended, waitCount<WorkerWait>(), endedError, kWorkersEndWait);
  }
  s.txEnded.store(1);
  s.rxEnded.store(1);
  releaseSession(session);
  cleanupNetwork(session, wsaStatus);
  return 0;
}

}  // namespace

int cameraDisconnect(Session& session, int* wsaStatus, char* message, int timeout) {
  const SessionState& s = session.state;
  if (message == nullptr) {
    return forcedTeardown(session, CAMERA_ERR_ARG_INVALID, timeout, wsaStatus, nullptr);
  }
  if (timeout < kMinTimeoutMs) {
    return forcedTeardown(
        session, writeError(message, {Outcome::InvalidTimeout, Detail::TimeoutMin}, kMinTimeoutMs),
        timeout, wsaStatus, message);
  }
  // A connection the camera closed since the last call is found here, not by waiting.
  if (sessionExists(session)) noticeEndedWorkers(session);
  if (s.txEnded.load() == 1 || s.rxEnded.load() == 1) {
    return forcedTeardown(session, writeConnectionClosed(message), timeout, wsaStatus, message);
  }
  if (!sessionExists(session)) {
    return writeError(message, Outcome::NoSessionToDisconnect);
  }
  const int code = politeEnd(session, wsaStatus, message, timeout);
  if (code == 0) return 0;
  return forcedTeardown(session, code, timeout, wsaStatus, message);
}

}  // namespace camera
