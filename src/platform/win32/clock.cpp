// Sleeping on Windows. Sleep() rounds up to the system tick (often 15.6 ms), so a
// high-resolution waitable timer is used where the system has one, and the remaining
// time is re-checked against the performance counter so the pause never ends early.
#include "platform/native.h"
#include "platform/win32/deadline.h"
#include "platform/win32/pause_timer.h"

namespace platform::native {

void sleepMs(int ms) {
  if (ms <= 0) return;
  const DWORD savedError = GetLastError();  // sleeping is no failing call
  const int64_t deadline = win32::deadlineAfter(ms);
  {
    const win32::PauseTimer timer;
    for (int64_t left = win32::hundredNsUntil(deadline); left > 0;
         left = win32::hundredNsUntil(deadline)) {
      if (!timer.wait(left)) Sleep(win32::msUntil(deadline));
    }
  }
  SetLastError(savedError);
}

}  // namespace platform::native
