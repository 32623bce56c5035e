// Soak: many connect / command / disconnect cycles and one long session in one process,
// against the simulated camera. The process's descriptors, threads and resident memory
// must stay flat once warmed up: whatever a session takes, its end gives back.
//
// Sizes: SOAK_CYCLES (default 300) and SOAK_COMMANDS (default 1000). Each command and
// each disconnect costs the library's fixed 100 ms pause, so the full run takes minutes.
//
// Samples are taken at comparable moments: at each sample point the simulated camera is
// destroyed (its threads joined, its recordings freed) and a new one started, so a sample
// sees only this process's own state plus the library's.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_control.h"
#include "camsim.h"
#include "control/default_session.h"
#include "resource_count.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define SOAK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#    define SOAK_UNDER_SANITIZER 1
#  endif
#endif
#ifndef SOAK_UNDER_SANITIZER
#  define SOAK_UNDER_SANITIZER 0
#endif

namespace {

constexpr const char* kLogin = "root";
constexpr const char* kPassword = "soak-pw-81";
constexpr int kTimeout = 5000;
constexpr int kWarmUpCycles = 20;
constexpr int kCycleSampleEvery = 50;
constexpr int kCommandSampleEvery = 200;
// Resident memory may grow this much after warm-up (allocator pools, page-granular noise);
// a session's buffers or a thread's stack leaked per cycle exceed it well within the run.
constexpr long kRssGrowthLimitKiB = 2048;
// Heap bytes in use may grow a little while the allocator's per-thread caches fill up.
constexpr long kHeapGrowthLimitKiB = 1024;

int sizeFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int value = std::atoi(text);
  return value > 0 ? value : fallback;
}

int countEntries(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// Open descriptors, not counting the one that reads the list.
int openDescriptors() { return countEntries("/proc/self/fd") - 1; }
int threads() { return countEntries("/proc/self/task"); }
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Heap bytes in use, as the allocator counts them: exact where RSS is page-granular.
long heapKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// A count read again for up to two seconds until it equals `expected`: a joined thread
// can still be listed for a moment while the kernel reaps it.
int settled(const std::function<int()>& read, int expected) {
  int value = read();
  for (int i = 0; i < 200 && value != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    value = read();
  }
  return value;
}

struct Sample {
  std::string when;
  int descriptors;
  int threads;
  int libraryThreads;
  long rssKiB;
  long heapKiB;
};

Sample take(std::string when, int expectedDescriptors = -1, int expectedThreads = -1) {
  Sample s;
  s.when = std::move(when);
  s.descriptors =
      expectedDescriptors < 0 ? openDescriptors() : settled(openDescriptors, expectedDescriptors);
  s.threads = expectedThreads < 0 ? threads() : settled(threads, expectedThreads);
  s.libraryThreads = testsupport::libraryThreads();
  s.rssKiB = residentKiB();
  s.heapKiB = heapKiB();
  return s;
}

void printTable(const std::vector<Sample>& samples) {
  std::printf("\n%-28s %11s %8s %12s %9s %9s\n", "sample", "descriptors", "threads", "camera-rx/tx",
              "RSS KiB", "heap KiB");
  for (const Sample& s : samples) {
    std::printf("%-28s %11d %8d %12d %9ld %9ld\n", s.when.c_str(), s.descriptors, s.threads,
                s.libraryThreads, s.rssKiB, s.heapKiB);
  }
  std::fflush(stdout);
}

class Soak : public testing::Test {
 protected:
  void SetUp() override { address_ = camsim::loopbackAddressFor("soak.Soak"); }
  void TearDown() override {
    printTable(samples_);
    if (camera::sessionExists(camera::defaultSession())) {
      int wsa = 0;
      _camera_disconnect(&wsa, message_, kTimeout);
    }
  }

  void startCamera() {
    camsim::Scenario scenario;
    scenario.login = kLogin;
    scenario.password = kPassword;
    camera_ = std::make_unique<camsim::Server>(address_, scenario);
  }
  // Destroying the simulated camera joins all its threads and frees what it recorded.
  void stopCamera() { camera_.reset(); }

  int connect() {
    int wsa = -12345;
    const int result = _camera_connect(address_.c_str(), CAMERA_TELNET_PORT, &wsa, message_, kLogin,
                                       kPassword, kTimeout);
    return result == 0 && wsa != 0 ? -99999 : result;
  }
  int disconnect() {
    int wsa = -12345;
    const int result = _camera_disconnect(&wsa, message_, kTimeout);
    return result == 0 && wsa != 0 ? -99999 : result;
  }
  std::string message() const { return message_; }

  // Flat after warm-up: the same descriptors and threads, resident memory within bounds.
  void expectFlat(const Sample& warm, const Sample& now) {
    EXPECT_EQ(now.descriptors, warm.descriptors) << now.when;
    EXPECT_EQ(now.threads, warm.threads) << now.when;
    EXPECT_EQ(now.libraryThreads, 0) << now.when;
    if (!SOAK_UNDER_SANITIZER) {
      // Sanitizer runtimes have allocators of their own and hold freed memory back
      // (quarantine, shadow), so their memory figures say nothing about the library.
      EXPECT_LT(now.rssKiB - warm.rssKiB, kRssGrowthLimitKiB) << now.when;
      EXPECT_LT(now.heapKiB - warm.heapKiB, kHeapGrowthLimitKiB) << now.when;
    }
  }

  std::string address_;
  std::unique_ptr<camsim::Server> camera_;
  char message_[CAMERA_MESSAGE_SIZE] = {};
  std::vector<Sample> samples_;
};

TEST_F(Soak, ConnectCyclesAndOneLongSessionLeaveNothingBehind) {
  const int cycles = sizeFromEnvironment("SOAK_CYCLES", 300);
  const int commands = sizeFromEnvironment("SOAK_COMMANDS", 1000);
  const int warmUp = std::min(kWarmUpCycles, cycles);
  std::printf("soak: %d cycles of connect, status, disconnect; then one session of %d commands\n",
              cycles, commands);

  samples_.push_back(take("start"));

  // Cycles: connect, one command, disconnect.
  std::optional<Sample> warm;
  startCamera();
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    ASSERT_EQ(connect(), 0) << "cycle " << cycle << ": " << message();
    ASSERT_EQ(_camera_cmd("status", message_, kTimeout), 0)
        << "cycle " << cycle << ": " << message();
    ASSERT_EQ(disconnect(), 0) << "cycle " << cycle << ": " << message();
    const bool sample = cycle == warmUp || cycle % kCycleSampleEvery == 0 || cycle == cycles;
    if (!sample) continue;
    stopCamera();
    const std::string when = "after cycle " + std::to_string(cycle);
    if (!warm) {
      warm = take(when + " (warm-up)");
      samples_.push_back(*warm);
    } else {
      samples_.push_back(take(when, warm->descriptors, warm->threads));
      expectFlat(*warm, samples_.back());
    }
    startCamera();
  }
  ASSERT_TRUE(warm.has_value());

  // One long session: commands of each kind, each checked for its result.
  struct Step {
    const char* line;
    int result;
    const char* text;
  };
  const Step steps[] = {{.line = "status", .result = 0, .text = "OK>"},
                        {.line = "err 12", .result = 12, .text = "Error 12:"},
                        {.line = "version", .result = 0, .text = "OK>"},
                        {.line = "warn 3", .result = 3, .text = "Warning 3:"}};
  ASSERT_EQ(connect(), 0) << message();
  std::optional<Sample> open;
  for (int n = 1; n <= commands; ++n) {
    const Step& step = steps[(n - 1) % std::size(steps)];
    ASSERT_EQ(_camera_cmd(step.line, message_, kTimeout), step.result)
        << "command " << n << " (" << step.line << "): " << message();
    ASSERT_NE(message().find(step.text), std::string::npos)
        << "command " << n << " (" << step.line << "): " << message();
    if (n % kCommandSampleEvery != 0 && n != commands) continue;
    const std::string when = "session, command " + std::to_string(n);
    if (!open) {
      // The session's own share: two workers and one connection.
      open = take(when);
      samples_.push_back(*open);
      EXPECT_EQ(open->libraryThreads, 2) << "camera-rx and camera-tx";
      EXPECT_EQ(testsupport::socketsTo(address_), 1);
    } else {
      samples_.push_back(take(when, open->descriptors, open->threads));
      const Sample& now = samples_.back();
      EXPECT_EQ(now.descriptors, open->descriptors) << when;
      EXPECT_EQ(now.threads, open->threads) << when;
      EXPECT_EQ(now.libraryThreads, 2) << when;
      if (!SOAK_UNDER_SANITIZER) {
        EXPECT_LT(now.rssKiB - warm->rssKiB, kRssGrowthLimitKiB) << when;
      }
    }
  }
  ASSERT_EQ(disconnect(), 0) << message();
  stopCamera();
  EXPECT_FALSE(camera::sessionExists(camera::defaultSession()));
  samples_.push_back(take("session closed", warm->descriptors, warm->threads));
  expectFlat(*warm, samples_.back());
}

}  // namespace
