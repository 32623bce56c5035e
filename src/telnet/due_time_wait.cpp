#include "telnet/due_time_wait.h"

#include <algorithm>
#include <cstdint>
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#  include <immintrin.h>
#  define CAMERA_SPIN_HINT() _mm_pause()
#else
#  define CAMERA_SPIN_HINT() ((void)0)
#endif

namespace telnet {
namespace {

// Whole microseconds from now until `at`, rounded up; 0 once it has passed.
int64_t microsUntil(Clock::time_point at) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(at - Clock::now());
  return left.count() > 0 ? left.count() : 0;
}

}  // namespace

void WakeLead::observe(std::chrono::nanoseconds late) {
  const auto sample = std::clamp(std::chrono::duration_cast<std::chrono::microseconds>(late),
                                 std::chrono::microseconds{0}, kMaxLead);
  samples_[next_] = sample;
  next_ = (next_ + 1) % kSamples;
  count_ = std::min(count_ + 1, kSamples);
  lead_ = *std::min_element(samples_, samples_ + count_);
}

int waitUntilDue(platform::Handle wake, Clock::time_point due, WakeLead& lead) {
  const Clock::time_point wakeAt = due - lead.lead();
  const int64_t limitUs = microsUntil(wakeAt);
  const int woke = platform::waitOneMicros(wake, limitUs);
  if (woke != platform::kWaitTimeout) return woke;
  if (limitUs > 0) lead.observe(Clock::now() - wakeAt);
  // Bounded: a wait that ended far from the due time (only a faked one does) is not spun out.
  if (due - Clock::now() > WakeLead::kMaxLead) return woke;
  while (Clock::now() < due) CAMERA_SPIN_HINT();
  return woke;
}

}  // namespace telnet
