// The bound on stopping: a watchdog started by the first stop request ends camctl when the
// time limit has passed; a second request ends it at once.
#include "stop_request.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace camctl::stop {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> gLimitMs{5000};
std::atomic<int> gRequests{0};
std::atomic<Clock::rep> gDeadline{0};  // steady clock ticks; set with the first request

[[noreturn]] void endNow(const char* why) {
  std::fprintf(stderr, "camctl: %s; ending by force\n", why);
  std::fflush(nullptr);  // the transcript and the record are written through as they go
  std::_Exit(exitStatus());
}

}  // namespace

void setLimit(int milliseconds) { gLimitMs.store(milliseconds); }

int remainingMs() {
  if (gRequests.load() == 0) return gLimitMs.load();
  const Clock::time_point deadline{Clock::duration{gDeadline.load()}};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

void onRequestTaken() {
  if (gRequests.fetch_add(1) > 0) endNow("interrupted again");
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(gLimitMs.load());
  gDeadline.store(deadline.time_since_epoch().count());
  try {
    std::thread([deadline] {
      std::this_thread::sleep_until(deadline);
      endNow("stopping took the whole time limit");
    }).detach();
  } catch (...) {
    // No thread for the watchdog: stopping is still bounded by the calls' own limits.
  }
}

}  // namespace camctl::stop
