#include "control/call_gate.h"

#include <new>

#include "control/messages.h"
#include "control/session.h"
#include "platform/immortal.h"
#include "platform/platform.h"

namespace camera {
namespace {

// The process's call gates, for the fork() handlers: a list through the gates themselves,
// under its own lock. Built in static storage on first use and never destroyed: a gate that
// lives as long as the library (the exports' session) may be made before this file's static
// objects and is never unmade.
struct LiveGates {
  std::mutex lock;
  CallGate* head = nullptr;
};

LiveGates& liveGates() {
  static platform::Immortal<LiveGates> storage;
  return storage.get();
}

// The lock of the list, then that of every gate, so that the child finds them all free.
void lockGatesForFork() {
  LiveGates& gates = liveGates();
  gates.lock.lock();
  for (CallGate* gate = gates.head; gate != nullptr; gate = gate->nextForFork()) {
    gate->lockForFork();
  }
}
void unlockGatesInParent() {
  LiveGates& gates = liveGates();
  for (CallGate* gate = gates.head; gate != nullptr; gate = gate->nextForFork()) {
    gate->unlockInParent();
  }
  gates.lock.unlock();
}
void renewGatesInChild() {
  LiveGates& gates = liveGates();
  for (CallGate* gate = gates.head; gate != nullptr; gate = gate->nextForFork()) {
    gate->renewInChild();
  }
  new (&gates.lock) std::mutex;
}
// Registered when the library is loaded, with the list made then, so that no fork() can come
// while either is being made.
[[maybe_unused]] const bool gGateForkHandlers =
    (liveGates(), platform::atFork(lockGatesForFork, unlockGatesInParent, renewGatesInChild));

std::chrono::milliseconds waitBound(int timeout) {
  return std::chrono::milliseconds(timeout < kMinTimeoutMs ? kMinTimeoutMs : timeout);
}

}  // namespace

CallGate::CallGate() {
  LiveGates& gates = liveGates();
  const std::lock_guard<std::mutex> lock(gates.lock);
  nextLive_ = gates.head;
  gates.head = this;
}

CallGate::~CallGate() {
  LiveGates& gates = liveGates();
  const std::lock_guard<std::mutex> lock(gates.lock);
  for (CallGate** at = &gates.head; *at != nullptr; at = &(*at)->nextLive_) {
    if (*at == this) {
      *at = nextLive_;
      return;
    }
  }
}

bool CallGate::enter(std::chrono::milliseconds bound) {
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

void CallGate::leave() {
  // Woken under the lock: the next holder may be the end of the session, which frees the gate
  // as soon as it has its turn, and nothing of the gate may be touched here after that.
  const std::lock_guard<std::mutex> lock(lock_);
  busy_ = false;
  if (head_ != nullptr) changed_.notify_all();
}

void CallGate::setConnection(platform::Socket socket) {
  const std::lock_guard<std::mutex> lock(lock_);
  connection_ = socket;
}

bool CallGate::interruptConnection() {
  const std::lock_guard<std::mutex> lock(lock_);
  return connection_ != nullptr && platform::socketInterrupt(connection_) == 0;
}

void CallGate::lockForFork() { lock_.lock(); }

void CallGate::unlockInParent() { lock_.unlock(); }

void CallGate::renewInChild() {
  new (&lock_) std::mutex;
  new (&changed_) std::condition_variable;
  busy_ = false;
  head_ = nullptr;
  connection_ = nullptr;  // the parent's: the child's session forgets it
}

void CallGate::append(Waiter* waiter) {
  Waiter** end = &head_;
  while (*end != nullptr) end = &(*end)->next;
  *end = waiter;
}

void CallGate::remove(Waiter* waiter) {
  for (Waiter** at = &head_; *at != nullptr; at = &(*at)->next) {
    if (*at == waiter) {
      *at = waiter->next;
      return;
    }
  }
}

CallTurn::CallTurn(CallGate& gate, int timeout)
    : gate_(gate), held_(gate.enter(waitBound(timeout))) {}

CallTurn::~CallTurn() {
  if (held_) gate_.leave();
}

PatientTurn::PatientTurn(CallGate& gate, std::chrono::milliseconds patience) : gate_(gate) {
  while (!gate_.enter(patience)) gate_.interruptConnection();
}

PatientTurn::~PatientTurn() { gate_.leave(); }

int callInProgress(char* message) { return writeError(message, Outcome::CallInProgress); }

}  // namespace camera
