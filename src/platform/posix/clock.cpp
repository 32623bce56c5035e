#include <time.h>

#if defined(__linux__)
#  include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdint>

#include "platform/native.h"

namespace platform::native {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// Sleeps until `deadlineNs` on the monotonic clock; signals cannot stretch the pause.
void sleepUntil(int64_t deadlineNs) {
  const timespec deadline{static_cast<time_t>(deadlineNs / kNsPerSecond),
                          static_cast<long>(deadlineNs % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// The calling thread's timer slack (how late the system may fire its timers to batch
// wake-ups, 50 us by default) goes to 1 ns on its first pause and stays there: the pause
// then ends within the system's wake-up time of its deadline, with one sleep and no
// further system call per pause.
void exactTimersOnce() {
#if defined(__linux__)
  thread_local bool exact = false;
  if (exact) return;
  exact = true;
  if (prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
}

}  // namespace

void sleepMs(int ms) {
  if (ms <= 0) return;
  exactTimersOnce();
  sleepUntil(monotonicNs() + int64_t{ms} * 1000000);
}

}  // namespace platform::native
