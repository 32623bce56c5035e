#include "trace/trace_users.h"

#include <memory>
#include <mutex>

#include "platform/immortal.h"
#include "trace/session_trace.h"

namespace trace {
namespace {

struct Users {
  std::mutex lock;
  int count = 0;  // the sources joined, under `lock`
};

// Made on first use and never destroyed, like the trace itself.
Users& users() {
  static platform::Immortal<Users> storage;
  return storage.get();
}

}  // namespace

void joinSessionTrace(Source& source) noexcept {
  try {
    Users& u = users();
    const std::lock_guard lock(u.lock);
    const bool joined = source.joinedHere();
    if (u.count == (joined ? 1 : 0)) openSessionTrace();
    if (!joined) {
      source.markJoined(true);
      ++u.count;
    }
  } catch (...) {
    // No lock: the session has not joined.
  }
}

void leaveSessionTrace(Source& source) noexcept {
  std::shared_ptr<TraceWriter> writer;
  try {
    Users& u = users();
    const std::lock_guard lock(u.lock);
    if (!source.joinedHere()) return;
    source.markJoined(false);
    // Also when the trace went off meanwhile: the secrets are wiped all the same.
    sessionTrace().clearSecrets(&source);
    if (--u.count == 0) {
      gActive.store(nullptr, std::memory_order_release);
      writer = sessionTrace().closeWithoutWaiting();
    }
  } catch (...) {
    return;  // no lock: the session stays joined
  }
  // The trace is whole once the last session's call returns. Outside the lock: a session that
  // joins meanwhile opens a trace whose writer lets this one finish first.
  if (writer != nullptr) writer->waitEnded(kCloseWaitMs);
}

void usersBeforeFork() { users().lock.lock(); }

void usersAfterForkInParent() { users().lock.unlock(); }

void usersAfterForkInChild() {
  users().count = 0;
  users().lock.unlock();
}

}  // namespace trace
