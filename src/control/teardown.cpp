#include "control/teardown.h"

#include "control/messages.h"
#include "control/session.h"
#include "control/wait_outcomes.h"
#include "trace/session_trace.h"
#include "telnet/socket_tx.h"

namespace camera {
namespace {

// A time limit for waits that must end: refused negative values other than "infinite"
// would mean weeks on Windows; use the smallest accepted limit instead.
int boundedLimit(int timeout) {
  return timeout >= 0 || timeout == platform::kInfinite ? timeout : kMinTimeoutMs;
}

// Waits for both workers (those that were started) to end.
int waitForWorkers(const Session& session, int timeout, int* lastError) {
  platform::Handle started[waitCount<WorkerWait>()];
  int count = 0;
  for (platform::Handle handle : session.state.workerSet) {
    if (handle != nullptr) started[count++] = handle;
  }
  if (count == 0) {
    *lastError = 0;
    return platform::kWaitObject0;
  }
  trace::SessionTrace* t = trace::active();
  const int64_t begun = t != nullptr ? trace::SessionTrace::now() : 0;
  const int result = platform::waitAll(started, count, boundedLimit(timeout));
  *lastError = platform::lastError();
  if (t != nullptr) {
    t->wait(&session.trace, trace::Thread::Caller, "workers (all)", count, boundedLimit(timeout),
            result, begun);
  }
  return result;
}

// Ends a worker that did not stop by itself. The transmit worker is woken (the receive
// worker's socket is already interrupted). After a wait shorter than the smallest accepted
// limit a worker may just not have finished yet: it gets that long before it is ended from
// outside, since a thread ended on its way out can leave locks of the runtime or the
// network stack held. Where the platform cannot end a thread, it is given `timeout`.
bool forceEnd(const Session& session, platform::Handle thread, int timeout) {
  if (thread == nullptr) return true;
  if (session.state.socketTx != nullptr) session.state.socketTx->requestStop();
  const int limit = boundedLimit(timeout);
  if (limit != platform::kInfinite && limit < kMinTimeoutMs &&
      platform::waitOne(thread, kMinTimeoutMs) == platform::kWaitObject0) {
    return true;
  }
  if (platform::terminateThread(thread, 0)) return true;
  return platform::waitOne(thread, limit) == platform::kWaitObject0;
}

void markEnded(Session& session) {
  session.state.txEnded.store(1);
  session.state.rxEnded.store(1);
}

}  // namespace

void cleanupNetwork(Session& session, int* wsaStatus) {
  if (!session.state.networkStarted) return;
  session.state.networkStarted = false;
  const int result = platform::networkCleanup();
  if (trace::SessionTrace* t = trace::active()) {
    t->teardown(&session.trace, trace::Thread::Caller, "networkCleanup", result);
  }
  if (wsaStatus != nullptr) *wsaStatus = result == 0 ? 0 : platform::networkLastError();
}

int workerTeardown(Session& session, int pendingCode, int timeout, bool reportNetwork,
                   int* wsaStatus, char* message) {
  if (session.state.rxEnded.load() != 1) stopReceiver(session);
  int lastError = 0;
  const int result = waitForWorkers(session, timeout, &lastError);
  if (result != platform::kWaitObject0) {
    return reportWaitFailure(message, result, waitCount<WorkerWait>(), lastError, kWorkersEndWait);
  }
  markEnded(session);
  releaseSession(session);
  // Every session balances its network start-up; only connect reports the result.
  cleanupNetwork(session, reportNetwork ? wsaStatus : nullptr);
  return pendingCode;
}

int forcedTeardown(Session& session, int pendingCode, int timeout, int* wsaStatus, char* message) {
  if (!sessionExists(session)) return pendingCode;
  SessionState& s = session.state;
  stopReceiver(session);
  int lastError = 0;
  const int result = waitForWorkers(session, timeout, &lastError);
  if (result == platform::kWaitObject0) {
    markEnded(session);
  } else {
    pendingCode =
        reportWaitFailure(message, result, waitCount<WorkerWait>(), lastError, kWorkersEndWait);
    bool txGone = s.txEnded.load() == 1;
    if (!txGone) {
      txGone = forceEnd(session, s.ghTxThread, timeout);
      if (!txGone) appendNote(message, Note::TransmitterNotEnded);
      s.txEnded.store(1);
    }
    bool rxGone = s.rxEnded.load() == 1;
    if (!rxGone) {
      rxGone = forceEnd(session, s.ghRxThread, timeout);
      if (!rxGone) appendNote(message, Note::ReceiverNotEnded);
      s.rxEnded.store(1);
    }
    // A worker that could not be ended still uses the session's objects: they stay.
    if (!txGone || !rxGone) return pendingCode;
  }
  releaseSession(session);
  cleanupNetwork(session, wsaStatus);
  return pendingCode;
}

}  // namespace camera
