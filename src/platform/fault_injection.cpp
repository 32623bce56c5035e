#include "platform/fault_injection.h"
#include "platform/immortal.h"
#include "platform/platform.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::faults {
namespace {

struct Armed {
  Op op;
  Injection injection;
  int skip;
  bool anyThread;
  std::thread::id thread;
};

// Never destroyed: the workers' platform calls consult them until the process ends.
Immortal<std::mutex> gLockStorage;
Immortal<std::vector<Armed>> gArmedStorage;
std::mutex& gLock = gLockStorage.get();
std::vector<Armed>& gArmed = gArmedStorage.get();
std::atomic<int> gArmedCount{0};  // fast path: no lock while nothing is armed

// Free in a child made by fork(), whichever thread held it.
void lockForFork() { gLock.lock(); }
void unlockAfterFork() { gLock.unlock(); }
[[maybe_unused]] const bool gForkHandlers =
    platform::atFork(lockForFork, unlockAfterFork, unlockAfterFork);

}  // namespace

void inject(Op op, Injection injection, int skip, bool anyThread) {
  std::lock_guard lock(gLock);
  gArmed.push_back({op, injection, skip, anyThread, std::this_thread::get_id()});
  gArmedCount.store(static_cast<int>(gArmed.size()));
}

void clear() {
  std::lock_guard lock(gLock);
  gArmed.clear();
  gArmedCount.store(0);
}

bool take(Op op, Injection* out) {
  if (gArmedCount.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard lock(gLock);
  for (auto it = gArmed.begin(); it != gArmed.end(); ++it) {
    if (it->op != op) continue;
    if (!it->anyThread && it->thread != std::this_thread::get_id()) continue;
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    *out = it->injection;
    gArmed.erase(it);
    gArmedCount.store(static_cast<int>(gArmed.size()));
    return true;
  }
  return false;
}

}  // namespace platform::faults
