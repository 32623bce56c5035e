// Where one thread blocks until another wakes it, or a deadline on the monotonic clock
// passes. A waiter takes a ticket, leaves its own lock, and parks with the ticket; a wake
// given after the ticket was taken is never lost. On Linux the thread parks on the ticket
// word itself (futex): one system call to park, one to wake, and the waker takes no lock
// that the woken thread would then find taken.
#pragma once

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#if defined(__linux__)
#  include <linux/futex.h>
#  include <sys/syscall.h>
#  include <unistd.h>
#else
#  include <chrono>
#  include <condition_variable>
#  include <mutex>
#endif

namespace platform::native {

class Parking {
 public:
  Parking() = default;
  Parking(const Parking&) = delete;
  Parking& operator=(const Parking&) = delete;

  // Taken before the waiter leaves the lock under which it found nothing to take.
  uint32_t ticket() const { return wakes_.load(std::memory_order_acquire); }

  // Returns when woken after `ticket` was taken, when `deadline` (CLOCK_MONOTONIC; nullptr:
  // none) has passed, or spuriously: the caller looks again in every case.
  void park(uint32_t ticket, const timespec* deadline) {
#if defined(__linux__)
    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakes_), FUTEX_WAIT_BITSET_PRIVATE, ticket,
            deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
#else
    std::unique_lock lock(lock_);
    const auto woken = [&] { return wakes_.load(std::memory_order_acquire) != ticket; };
    if (deadline == nullptr) {
      changed_.wait(lock, woken);
      return;
    }
    const auto until = std::chrono::steady_clock::time_point(
        std::chrono::seconds(deadline->tv_sec) + std::chrono::nanoseconds(deadline->tv_nsec));
    changed_.wait_until(lock, until, woken);
#endif
  }

  void wake() {
#if defined(__linux__)
    wakes_.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakes_), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
#else
    {
      std::lock_guard lock(lock_);
      wakes_.fetch_add(1, std::memory_order_release);
    }
    changed_.notify_one();
#endif
  }

 private:
  std::atomic<uint32_t> wakes_{0};
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
#if !defined(__linux__)
  std::mutex lock_;
  std::condition_variable changed_;
#endif
};

}  // namespace platform::native
