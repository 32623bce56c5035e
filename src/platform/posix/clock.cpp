#include <time.h>

#if defined(__linux__)
#  include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdint>

#include "platform/native.h"
#include "platform/posix/timer_slack.h"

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

}  // namespace

void exactTimersOnce() {
#if defined(__linux__)
  thread_local bool exact = false;
  if (exact) return;
  exact = true;
  if (prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
}

void sleepMs(int ms) {
  if (ms <= 0) return;
  exactTimersOnce();
  sleepUntil(monotonicNs() + int64_t{ms} * 1000000);
}

}  // namespace platform::native
