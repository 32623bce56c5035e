// Helpers for the platform tests: handles closed on scope exit and platform threads
// that run a lambda.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace platform_test {

// Closes the handle when it goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(platform::Handle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle_ != nullptr) platform::closeHandle(handle_);
  }
  platform::Handle get() const { return handle_; }
  // Gives up ownership, e.g. after the test closed the handle itself.
  platform::Handle release() { return std::exchange(handle_, nullptr); }

 private:
  platform::Handle handle_ = nullptr;
};

// A platform thread running `body`. The body lives as long as this object; the
// destructor waits (within a limit) for the thread before closing its handle, so a
// failing test does not leave a thread touching freed state.
class TestThread {
 public:
  explicit TestThread(std::function<int()> body)
      : body_(std::make_unique<std::function<int()>>(std::move(body))),
        handle_(platform::createThread(&run, body_.get())) {}
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;
  ~TestThread() {
    if (handle_.get() != nullptr &&
        platform::waitOne(handle_.get(), kJoinLimitMs) != platform::kWaitObject0) {
      // Still running after the limit: keep its state alive rather than free it under it.
      (void)body_.release();
    }
  }

  platform::Handle handle() const { return handle_.get(); }
  // Waits for the thread to end; true when it did within the limit.
  bool join(int limitMs = kJoinLimitMs) const {
    return platform::waitOne(handle_.get(), limitMs) == platform::kWaitObject0;
  }
  int exitCode() const {
    int code = -12345;
    platform::getThreadExitCode(handle_.get(), &code);
    return code;
  }

  static constexpr int kJoinLimitMs = 10000;

 private:
  static int run(void* arg) { return (*static_cast<std::function<int()>*>(arg))(); }

  std::unique_ptr<std::function<int()>> body_;
  OwnedHandle handle_;
};

}  // namespace platform_test
