// A wait until a due time that ends on the due time, not a wake-up later: the transmit
// worker's wait for the end of a line's pause. A thread woken by a timer runs some time after
// the timer's deadline (the system's wake-up time: tens of microseconds on a host, 100 us
// and more in a virtual machine whose processors halt when idle), and that time would come
// on top of every pause. The waiting thread learns it from its own timed waits and ends each
// wait that much early (WakeLead); the rest is spun, so the due time is never anticipated.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace telnet {

using Clock = std::chrono::steady_clock;

// How early a thread's timed wait should end: the smallest lateness of its latest kSamples
// timed waits, so that a wake-up rarely comes before the due time and the spin is short.
class WakeLead {
 public:
  // No spin is ever longer than this, whatever the samples say.
  static constexpr std::chrono::microseconds kMaxLead{200};
  static constexpr int kSamples = 8;

  // How long before a due time the timed wait should end: 0 until a wait has been timed.
  std::chrono::microseconds lead() const { return lead_; }
  // A timed wait that ended by its limit ran `late` after the limit's end.
  void observe(std::chrono::nanoseconds late);

 private:
  std::chrono::microseconds samples_[kSamples] = {};
  int count_ = 0;  // samples taken, up to kSamples
  int next_ = 0;   // where the next one goes
  std::chrono::microseconds lead_{0};
};

// Waits on `wake` until `due`. Returns platform::kWaitObject0 when `wake` was signalled first,
// platform::kWaitTimeout once `due` has passed (never before), or the failed wait's result.
// The timed wait ends `lead` early, learns from its own lateness, and the rest is spun (at
// most WakeLead::kMaxLead).
int waitUntilDue(platform::Handle wake, Clock::time_point due, WakeLead& lead);

}  // namespace telnet
