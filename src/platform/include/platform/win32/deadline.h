// Monotonic time for the Win32 backend: waits and sleeps re-check it so that they never
// end before their time limit, whatever the system timer's granularity.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

namespace platform::native::win32 {

// Performance-counter ticks; the counter is monotonic and never fails on XP and later.
inline int64_t ticksNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

inline int64_t ticksPerSecond() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return frequency;
}

// `value` in units of 1/`from` second, converted to units of 1/`to` second, rounded up.
// Split into whole seconds and the rest so that no product overflows.
inline int64_t convertUp(int64_t value, int64_t from, int64_t to) {
  return value / from * to + (value % from * to + from - 1) / from;
}

// A point `ms` milliseconds from now.
inline int64_t deadlineAfter(int ms) { return ticksNow() + convertUp(ms, 1000, ticksPerSecond()); }

// Whole milliseconds left until `deadline`, rounded up; 0 once it has passed.
inline DWORD msUntil(int64_t deadline) {
  const int64_t left = deadline - ticksNow();
  return left <= 0 ? 0 : static_cast<DWORD>(convertUp(left, ticksPerSecond(), 1000));
}

// 100-nanosecond units left until `deadline`, rounded up; 0 once it has passed.
inline int64_t hundredNsUntil(int64_t deadline) {
  const int64_t left = deadline - ticksNow();
  return left <= 0 ? 0 : convertUp(left, ticksPerSecond(), 10000000);
}

}  // namespace platform::native::win32
