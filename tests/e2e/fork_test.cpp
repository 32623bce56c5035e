// fork() in a host with a session open and an answer streaming: the child never hangs, and
// what it calls leaves the parent's socket and workers alone.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "camera_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#  define FORK_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define FORK_TEST_ADDRESS_SANITIZER 1
#  endif
#endif

#if defined(FORK_TEST_ADDRESS_SANITIZER)
// The leak check at exit cannot be trusted in a forked child: the threads it would stop and
// scan are the parent's and do not exist there, so what they hold looks leaked, and the
// sanitizer's allocator lock, when one of them held it at the fork, is never freed there (the
// check then waits for it for ever). The children leave the check out; the parent still makes
// it.
namespace {
bool gForkedChild = false;
}  // namespace
extern "C" int __lsan_is_turned_off() { return gForkedChild ? 1 : 0; }
#endif

namespace {

// Ends a forked child with exit(), its exit handlers and all.
[[noreturn]] void endChild(int code) {
#if defined(FORK_TEST_ADDRESS_SANITIZER)
  gForkedChild = true;
#endif
  std::exit(code);
}

#if defined(__SANITIZE_THREAD__)
constexpr int kForks = 300;  // each fork stops and copies the thread sanitizer's whole state
#else
constexpr int kForks = 3000;
#endif
// Far above a child's normal life (a few ms): a child still there then is hung.
constexpr int kChildLimitMs = 10000;
// The forks stop early after this long (a slow machine, a sanitizer), so the test stays bounded.
constexpr auto kForkBudget = std::chrono::seconds(60);

constexpr const char* kParentSession =
    "Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; The camera session belongs to the parent process; "
    "this process has none until it connects one of its own.\n";

// What a child does before exit().
enum class ChildCall { Nothing, Command, Disconnect };

// Exit codes of a child.
constexpr int kChildOk = 0;
constexpr int kChildWrongCode = 3;
constexpr int kChildWrongText = 4;
constexpr int kChildFailed = 5;  // a step of the child's own session failed

int childCall(ChildCall call, char* message) {
  int wsa = 0;
  switch (call) {
    case ChildCall::Nothing: return CAMERA_ERR_NOT_READY;
    case ChildCall::Command: return _camera_cmd("status", message, 2000);
    case ChildCall::Disconnect: return _camera_disconnect(&wsa, message, 2000);
  }
  return 0;
}

int childChecks(ChildCall call) {
  char message[CAMERA_MESSAGE_SIZE] = {};
  if (call == ChildCall::Nothing) return kChildOk;
  if (childCall(call, message) != CAMERA_ERR_NOT_READY) return kChildWrongCode;
  if (std::strcmp(message, kParentSession) != 0) return kChildWrongText;
  return kChildOk;
}

// What /proc shows of a child that is still there: whether it runs or waits, and on what
// (its threads, the kernel function it sleeps in, its system call and its arguments).
std::string describeStuck(pid_t child) {
  const std::string dir = "/proc/" + std::to_string(child) + "/";
  std::string out;
  const auto add = [&](const char* name, bool onlyStateLines) {
    std::ifstream in(dir + name);
    std::string text;
    for (std::string line; std::getline(in, line);) {
      if (onlyStateLines && line.rfind("State:", 0) != 0 && line.rfind("Threads:", 0) != 0)
        continue;
      text += (text.empty() ? "" : "; ") + line;
    }
    out += std::string(out.empty() ? "" : " | ") + name + ": " + (text.empty() ? "-" : text);
  };
  add("status", true);
  add("wchan", false);
  add("syscall", false);
  add("stack", false);
  // Its threads' stacks, where gdb is there to read them.
  if (access("/usr/bin/gdb", X_OK) == 0) {
    const std::string command = "timeout 30 /usr/bin/gdb -nx -batch -p " + std::to_string(child) +
                                " -ex 'thread apply all bt' 2>&1";
    if (FILE* gdb = popen(command.c_str(), "r")) {
      std::string trace;
      char chunk[512];
      while (trace.size() < 8000 && std::fgets(chunk, sizeof chunk, gdb) != nullptr) {
        if (chunk[0] == '#' || std::strncmp(chunk, "Thread", 6) == 0) trace += chunk;
      }
      pclose(gdb);
      out += "\n" + trace;
    }
  }
  return out;
}

// The child's exit status, or -1 when it was still there after `limitMs` (what it was doing
// then in `stuck`, when given), or -2 when it could not be watched (errno tells why); the child
// is killed in both cases.
int reap(pid_t child, int limitMs, std::string* stuck = nullptr) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd < 0) {
    const int error = errno;
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -2;
  }
  pollfd ended{pidfd, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&ended, 1, limitMs);
  } while (ready < 0 && errno == EINTR);
  close(pidfd);
  if (ready == 0 && stuck != nullptr && stuck->empty()) *stuck = describeStuck(child);
  if (ready == 0) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (ready == 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string childCallName(const testing::TestParamInfo<ChildCall>& info) {
  switch (info.param) {
    case ChildCall::Nothing: return "ExitOnly";
    case ChildCall::Command: return "Command";
    case ChildCall::Disconnect: return "Disconnect";
  }
  return "Unknown";
}

class ForkTest : public CameraTest, public testing::WithParamInterface<ChildCall> {};

// Thousands of forks while another host thread streams long answers: every child ends
// at once after its call, and the parent's answers keep arriving whole on its session.
TEST_P(ForkTest, ChildNeverHangsAndLeavesTheParentsSessionAlone) {
#if defined(FORK_TEST_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer's allocator is not kept whole across fork(): a "
                  "child's free() can wait for ever on an allocator lock that another thread "
                  "of the parent held at the fork";
#endif
  startCamera();
  ASSERT_EQ(connect(), 0) << message();

  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::atomic<int> failedAnswers{0};
  std::string firstFailure;
  std::thread streaming([&] {
    while (!stop.load()) {
      if (command("flood 200000", 10000) == 0) {
        answers.fetch_add(1);
      } else if (failedAnswers.fetch_add(1) == 0) {
        firstFailure = message().substr(0, 300);
      }
    }
  });

  // Children are forked a few at a time, the next ones while earlier ones still end, and each
  // is given kChildLimitMs from the last fork of its batch.
  constexpr int kInFlight = 8;
  int hung = 0, wrongCode = 0, wrongText = 0, otherEnd = 0, lastOther = 0, forks = 0;
  int forkError = 0, pidfdError = 0;
  std::string stuck;  // what the first child still there was doing
  const auto end = std::chrono::steady_clock::now() + kForkBudget;
  while (forks < kForks && hung == 0 && forkError == 0 && std::chrono::steady_clock::now() < end) {
    pid_t batch[kInFlight];
    int made = 0;
    for (; made < kInFlight && forks < kForks; ++made, ++forks) {
      const pid_t child = fork();
      if (child == 0) endChild(childChecks(GetParam()));
      if (child < 0) {
        forkError = errno;
        break;
      }
      batch[made] = child;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildLimitMs);
    for (int i = 0; i < made; ++i) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          limit - std::chrono::steady_clock::now());
      const int status = reap(batch[i], std::max(0, static_cast<int>(left.count())), &stuck);
      if (status == -2) {
        pidfdError = errno;
      } else if (status == -1) {
        ++hung;
      } else if (status == kChildWrongCode) {
        ++wrongCode;
      } else if (status == kChildWrongText) {
        ++wrongText;
      } else if (status != kChildOk) {
        ++otherEnd;
        lastOther = status;
      }
    }
  }
  stop.store(true);
  streaming.join();

  RecordProperty("forks", forks);
  EXPECT_EQ(forkError, 0) << std::strerror(forkError);
  EXPECT_EQ(pidfdError, 0) << "pidfd_open: " << std::strerror(pidfdError);
  EXPECT_EQ(hung, 0) << "a child was still there " << kChildLimitMs
                     << " ms after its call, in the forks up to " << forks << ": " << stuck;
  EXPECT_EQ(wrongCode, 0);
  EXPECT_EQ(wrongText, 0);
  EXPECT_EQ(otherEnd, 0) << "last status " << lastOther;
  EXPECT_EQ(failedAnswers.load(), 0) << firstFailure;
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(disconnect(), 0) << message();
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Children, ForkTest,
                         testing::Values(ChildCall::Nothing, ChildCall::Command,
                                         ChildCall::Disconnect),
                         childCallName);

// A session besides the exports' one, whose call was under way in the parent at fork(): the
// child finds that session's gate free too, as it finds the default session's.
TEST(ForkGates, EverySessionsGateIsFreeInTheChild) {
  camera::Session other;
  const camera::CallTurn parentCall(other.gate, 2000);
  ASSERT_TRUE(parentCall);
  const pid_t child = fork();
  if (child == 0) {
    const bool free = other.gate.enter(std::chrono::milliseconds(200));
    std::_Exit(free ? kChildOk : kChildWrongCode);
  }
  ASSERT_GT(child, 0) << std::strerror(errno);
  EXPECT_EQ(reap(child, kChildLimitMs), kChildOk);
}

// After its first call has reported the parent's session, a child connects one of its own
// (to the same camera), uses it and ends it, while the parent's session goes on.
TEST_F(CameraTest, ForkedChildConnectsASessionOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer ends a forked child that starts threads";
#endif
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  const pid_t child = fork();
  if (child == 0) {
    char text[CAMERA_MESSAGE_SIZE] = {};
    int wsa = 0;
    if (_camera_cmd("status", text, 2000) != CAMERA_ERR_NOT_READY) std::_Exit(kChildWrongCode);
    if (std::strcmp(text, kParentSession) != 0) std::_Exit(kChildWrongText);
    if (_camera_cmd("status", text, 2000) != CAMERA_ERR_NOT_READY) std::_Exit(kChildWrongCode);
    if (_camera_connect(address_.c_str(), CAMERA_TELNET_PORT, &wsa, text, kLogin, kPassword,
                        kTimeout) != 0 ||
        _camera_cmd("version", text, kTimeout) != 0 ||
        _camera_disconnect(&wsa, text, kTimeout) != 0) {
      std::_Exit(kChildFailed);
    }
    endChild(kChildOk);
  }
  ASSERT_GT(child, 0) << std::strerror(errno);
  EXPECT_EQ(reap(child, 30000), kChildOk);
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(disconnect(), 0) << message();
  expectNothingLeft();
}

}  // namespace
