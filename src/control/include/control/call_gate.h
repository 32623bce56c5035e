// One call at a time on a session: calls from several host threads take turns, in the order
// they arrive, and a call gives up when the calls ahead of it outlast its time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

namespace camera {

// A first-come, first-served timed lock. Waiters queue in their own stack frames, so taking a
// place never allocates and cannot fail half-way. Every gate in the process is known to the
// fork() handlers: the gate's lock is held around fork(), and a child, where no call is under
// way and nobody waits, finds each gate as new.
class CallGate {
 public:
  CallGate();
  ~CallGate();
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // True when the turn was taken within `bound`.
  bool enter(std::chrono::milliseconds bound);
  void leave();

  // The session's connection while it has one, so that a caller who must have the turn (the
  // end of a session) can cut short a call that holds it for too long. Set and cleared by the
  // turn's holder; the socket is cleared before it is closed.
  void setConnection(platform::Socket socket);
  // Interrupts that connection, if any: the call holding the turn then sees its workers end
  // and returns. False when there is none or interrupting it failed.
  bool interruptConnection();

  // fork(), for the handlers: the lock is held around it; in the child the gate starts anew
  // (the condition may still count the parent's waiters).
  void lockForFork();
  void unlockInParent();
  void renewInChild();
  // The next of the process's gates, for the fork() handlers.
  CallGate* nextForFork() const { return nextLive_; }

 private:
  struct Waiter {
    Waiter* next = nullptr;
  };

  void append(Waiter* waiter);
  void remove(Waiter* waiter);

  std::mutex lock_;
  std::condition_variable changed_;
  bool busy_ = false;                      // a call holds the turn
  Waiter* head_ = nullptr;                 // callers waiting, oldest first
  platform::Socket connection_ = nullptr;  // the session's connection (setConnection)
  CallGate* nextLive_ = nullptr;           // the process's gates, for the fork() handlers
};

// Holds a gate's turn for its lifetime, when it was obtained.
class CallTurn {
 public:
  // Waits for the calls ahead at most `timeout` ms; kMinTimeoutMs when the call has no usable
  // limit of its own (INFINITE or below the minimum).
  CallTurn(CallGate& gate, int timeout);
  ~CallTurn();
  CallTurn(const CallTurn&) = delete;
  CallTurn& operator=(const CallTurn&) = delete;

  explicit operator bool() const { return held_; }

 private:
  CallGate& gate_;
  bool held_;
};

// Holds a gate's turn for its lifetime, waiting for it as long as it takes. Each time the calls
// ahead keep it for `patience` more, the session's connection is interrupted, so that a call
// that would wait without end (an acquisition without time limit) returns.
class PatientTurn {
 public:
  PatientTurn(CallGate& gate, std::chrono::milliseconds patience);
  ~PatientTurn();
  PatientTurn(const PatientTurn&) = delete;
  PatientTurn& operator=(const PatientTurn&) = delete;

 private:
  CallGate& gate_;
};

// The answer of a call that did not get its turn in time: -102 and its text.
int callInProgress(char* message);

}  // namespace camera
