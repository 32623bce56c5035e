// One exported call at a time: calls from several host threads take turns, in the order they
// arrive, and a call gives up when the calls ahead of it outlast its time limit.
#pragma once

namespace camera {

// Holds the process's call turn for its lifetime, when it was obtained.
class CallTurn {
 public:
  // Waits for the calls ahead at most `timeout` ms; kMinTimeoutMs when the call has no usable
  // limit of its own (INFINITE or below the minimum).
  explicit CallTurn(int timeout);
  ~CallTurn();
  CallTurn(const CallTurn&) = delete;
  CallTurn& operator=(const CallTurn&) = delete;

  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

// The answer of a call that did not get its turn in time: -102 and its text.
int callInProgress(char* message);

}  // namespace camera
