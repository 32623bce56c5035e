#include "control/call_gate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "control/messages.h"
#include "control/session_state.h"
#include "platform/immortal.h"
#include "platform/platform.h"

namespace camera {
namespace {

constexpr int kCallInProgress = CAMERA_ERR_ILLEGAL_CALL;

// A first-come, first-served timed lock. Waiters queue in their own stack frames, so taking a
// place never allocates and cannot fail half-way.
class CallGate {
 public:
  bool enter(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!busy_ && head_ == nullptr) {
      busy_ = true;
      return true;
    }
    Waiter self;
    append(&self);
    const bool turn = changed_.wait_for(lock, bound, [&] { return !busy_ && head_ == &self; });
    remove(&self);
    if (turn) {
      busy_ = true;
    } else if (!busy_) {
      changed_.notify_all();  // the turn was free and this waiter stood first: pass it on
    }
    return turn;
  }

  // fork(): the lock is held around it; the child, where no call is under way and nobody
  // waits, gets a gate of its own (the condition may still count the parent's waiters).
  void lockForFork() { lock_.lock(); }
  void unlockInParent() { lock_.unlock(); }
  void renewInChild() { new (this) CallGate; }

  void leave() {
    bool waiting = false;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      busy_ = false;
      waiting = head_ != nullptr;
    }
    if (waiting) changed_.notify_all();
  }

 private:
  struct Waiter {
    Waiter* next = nullptr;
  };

  void append(Waiter* waiter) {
    Waiter** end = &head_;
    while (*end != nullptr) end = &(*end)->next;
    *end = waiter;
  }
  void remove(Waiter* waiter) {
    for (Waiter** at = &head_; *at != nullptr; at = &(*at)->next) {
      if (*at == waiter) {
        *at = waiter->next;
        return;
      }
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool busy_ = false;       // a call holds the turn
  Waiter* head_ = nullptr;  // callers waiting, oldest first
};

// Built in static storage and never destroyed: a host thread may still be inside a call while
// static objects are destroyed at process exit. Static storage rather than the heap, so that
// unloading the library leaves nothing allocated behind. Made when the library is loaded, so
// that no fork() can come while it is being made.
platform::Immortal<CallGate> gGateStorage;
CallGate& gGate = gGateStorage.get();

void lockGateForFork() { gGate.lockForFork(); }
void unlockGateInParent() { gGate.unlockInParent(); }
void renewGateInChild() { gGate.renewInChild(); }
[[maybe_unused]] const bool gGateForkHandlers =
    platform::atFork(lockGateForFork, unlockGateInParent, renewGateInChild);

CallGate& gate() { return gGate; }

std::chrono::milliseconds waitBound(int timeout) {
  return std::chrono::milliseconds(timeout < kMinTimeoutMs ? kMinTimeoutMs : timeout);
}

}  // namespace

CallTurn::CallTurn(int timeout) : held_(gate().enter(waitBound(timeout))) {}

CallTurn::~CallTurn() {
  if (held_) gate().leave();
}

int callInProgress(char* message) {
  writeError(message, kCallInProgress,
             "ORVEL_ERROR_ILLEGAL_CALL; Another camera call is in progress, please make one call "
             "at a time.");
  return kCallInProgress;
}

}  // namespace camera
