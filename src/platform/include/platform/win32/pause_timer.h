// A waitable timer for one pause or one microsecond wait of the Win32 backend: high
// resolution where available (Windows 10 1803 and later), else an ordinary one. Made per
// pause rather than per thread, so that no thread-exit hook of this library outlives it when
// the host unloads it.
#pragma once

#include "platform/win32/deadline.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#  define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::native::win32 {

class PauseTimer {
 public:
  PauseTimer() {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    if (timer_ == nullptr) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  PauseTimer(const PauseTimer&) = delete;
  PauseTimer& operator=(const PauseTimer&) = delete;
  ~PauseTimer() {
    if (timer_ != nullptr) CloseHandle(timer_);
  }

  // The timer's handle, signalled once an armed time has passed; nullptr when there is none.
  HANDLE handle() const { return timer_; }

  // Arms the timer to fire `hundredNs` units of 100 ns from now; false when it cannot.
  bool arm(int64_t hundredNs) const {
    if (timer_ == nullptr) return false;
    LARGE_INTEGER due;
    due.QuadPart = -hundredNs;  // negative: relative to now
    return SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != FALSE;
  }

  // Waits `hundredNs` units of 100 ns; false when the timer could not be used.
  bool wait(int64_t hundredNs) const {
    return arm(hundredNs) && WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0;
  }

 private:
  HANDLE timer_ = nullptr;
};

}  // namespace platform::native::win32
