#include <time.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <atomic>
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

// A timed sleep returns some tens of microseconds after its deadline (the time the system
// takes to wake the thread, plus the thread's timer slack). So the pause sleeps until
// shortly before its deadline and finishes on the clock. The lead is a running median of
// the observed wake-up delays, so that about half of the pauses end a little late and the
// other half spin for a few microseconds; it is capped, so the spin is never long.
constexpr int64_t kMaxLeadNs = 150000;
constexpr int64_t kLeadStepNs = 2000;
std::atomic<int64_t> gLeadNs{50000};

void noteWakeDelay(int64_t delayNs) {
  const int64_t lead = gLeadNs.load(std::memory_order_relaxed);
  int64_t next = delayNs > lead ? lead + kLeadStepNs : lead - kLeadStepNs;
  if (next < 0) next = 0;
  if (next > kMaxLeadNs) next = kMaxLeadNs;
  gLeadNs.store(next, std::memory_order_relaxed);
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The calling thread's timer slack (how late the system may fire its timers to batch
// wake-ups, 50 us by default) at 1 ns for the pause, and back afterwards.
class ExactTimers {
 public:
#if defined(__linux__)
  ExactTimers() : saved_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (saved_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  }
  ~ExactTimers() {
    if (saved_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0, 0, 0);
  }
#endif
  ExactTimers(const ExactTimers&) = delete;
  ExactTimers& operator=(const ExactTimers&) = delete;

 private:
#if defined(__linux__)
  int saved_;
#endif
};

}  // namespace

void sleepMs(int ms) {
  if (ms <= 0) return;
  const int64_t deadline = monotonicNs() + int64_t{ms} * 1000000;
  const int64_t wakeAt = deadline - gLeadNs.load(std::memory_order_relaxed);
  {
    const ExactTimers exact;
    sleepUntil(wakeAt);
  }
  int64_t now = monotonicNs();
  noteWakeDelay(now - wakeAt);
  while (now < deadline) {  // at most kMaxLeadNs
    cpuRelax();
    now = monotonicNs();
  }
}

}  // namespace platform::native
