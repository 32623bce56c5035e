// Sleeping on Windows. Sleep() rounds up to the system tick (often 15.6 ms), so a
// high-resolution waitable timer is used where the system has one, and the remaining
// time is re-checked against the performance counter so the pause never ends early.
#include "platform/native.h"
#include "platform/win32/deadline.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#  define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::native {
namespace {

// A timer for one pause: high resolution where available (Windows 10 1803 and later),
// else an ordinary one. Made per pause rather than per thread, so that no thread-exit
// hook of this library outlives it when the host unloads it.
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

  // Waits `hundredNs` units of 100 ns; false when the timer could not be used.
  bool wait(int64_t hundredNs) const {
    if (timer_ == nullptr) return false;
    LARGE_INTEGER due;
    due.QuadPart = -hundredNs;  // negative: relative to now
    if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) == FALSE) return false;
    return WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0;
  }

 private:
  HANDLE timer_ = nullptr;
};

}  // namespace

void sleepMs(int ms) {
  if (ms <= 0) return;
  const DWORD savedError = GetLastError();  // sleeping is no failing call
  const int64_t deadline = win32::deadlineAfter(ms);
  {
    const PauseTimer timer;
    for (int64_t left = win32::hundredNsUntil(deadline); left > 0;
         left = win32::hundredNsUntil(deadline)) {
      if (!timer.wait(left)) Sleep(win32::msUntil(deadline));
    }
  }
  SetLastError(savedError);
}

}  // namespace platform::native
