// The test seam: an armed injection fakes exactly the chosen call, on the chosen thread,
// and leaves every other call to the operating system.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "test_threads.h"

namespace {

using namespace platform;
using faults::Injection;
using faults::Op;
using platform_test::OwnedHandle;

constexpr int kLongMs = 10000;

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override { faults::clear(); }
  void TearDown() override { faults::clear(); }
};

TEST_F(FaultInjection, InjectedWaitOutcomeReplacesTheRealWaitOnce) {
  OwnedHandle event(createEvent());
  ASSERT_TRUE(setEvent(event.get()));
  faults::inject(Op::Wait, Injection{kWaitTimeout, 1460});
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
  EXPECT_EQ(lastError(), 1460);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitObject0) << "the faked wait consumed the signal";
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
}

TEST_F(FaultInjection, WaitInjectionAppliesToEveryKindOfWait) {
  OwnedHandle e0(createEvent()), e1(createEvent());
  const Handle handles[] = {e0.get(), e1.get()};
  const std::vector<std::pair<const char*, std::function<int()>>> waits = {
      {"one", [&] { return waitOne(e0.get(), 0); }},
      {"any", [&] { return waitAny(handles, 2, 0); }},
      {"all", [&] { return waitAll(handles, 2, 0); }},
      {"microseconds", [&] { return waitOneMicros(e0.get(), 0); }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    faults::inject(Op::Wait, Injection{kWaitAbandoned0 + 1, 0});
    EXPECT_EQ(wait(), kWaitAbandoned0 + 1);
    EXPECT_EQ(wait(), kWaitTimeout) << "only one call is faked";
  }
}

TEST_F(FaultInjection, SkipLetsThatManyCallsThroughFirst) {
  OwnedHandle event(createEvent());
  for (int skip : {0, 1, 3}) {
    SCOPED_TRACE(skip);
    faults::inject(Op::Wait, Injection{kWaitFailed, 6}, skip);
    for (int i = 0; i < skip; ++i) EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout) << i;
    EXPECT_EQ(waitOne(event.get(), 0), kWaitFailed);
    EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
  }
}

TEST_F(FaultInjection, AppliesOnlyToTheInjectingThreadUnlessAnyThread) {
  OwnedHandle event(createEvent());
  auto waitElsewhere = [&] {
    int result = 0;
    std::thread other([&] { result = waitOne(event.get(), 0); });
    other.join();
    return result;
  };

  faults::inject(Op::Wait, Injection{kWaitFailed, 0});
  EXPECT_EQ(waitElsewhere(), kWaitTimeout) << "another thread saw this thread's injection";
  EXPECT_EQ(waitOne(event.get(), 0), kWaitFailed) << "still armed for the injecting thread";

  faults::inject(Op::Wait, Injection{kWaitFailed, 0}, 0, /*anyThread=*/true);
  EXPECT_EQ(waitElsewhere(), kWaitFailed);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout) << "taken by the other thread";
}

TEST_F(FaultInjection, ClearDisarmsEverything) {
  OwnedHandle event(createEvent());
  faults::inject(Op::Wait, Injection{kWaitFailed, 0});
  faults::inject(Op::CreateMutex, Injection{0, 8});
  faults::clear();
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
  OwnedHandle mutex(createMutex());
  EXPECT_NE(mutex.get(), nullptr);
}

TEST_F(FaultInjection, CreateEventCanFailOrSucceedReportingALastError) {
  faults::inject(Op::CreateEvent, Injection{0, 8});
  EXPECT_EQ(createEvent(), nullptr);
  EXPECT_EQ(lastError(), 8);

  faults::inject(Op::CreateEvent, Injection{1, kErrorAlreadyExists});
  OwnedHandle event(createEvent());
  ASSERT_NE(event.get(), nullptr);
  EXPECT_EQ(lastError(), kErrorAlreadyExists);
  // The handle is a real, working event.
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
  ASSERT_TRUE(setEvent(event.get()));
  EXPECT_EQ(waitOne(event.get(), 0), kWaitObject0);
}

TEST_F(FaultInjection, FailedCreateThreadRunsNothing) {
  static std::atomic<int> runs{0};
  runs = 0;
  faults::inject(Op::CreateThread, Injection{0, 8});
  EXPECT_EQ(createThread([](void*) { return ++runs; }, nullptr), nullptr);
  EXPECT_EQ(lastError(), 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(runs.load(), 0);

  OwnedHandle thread(createThread([](void*) { return ++runs; }, nullptr));
  ASSERT_NE(thread.get(), nullptr) << "one injection, one failure";
  EXPECT_EQ(waitOne(thread.get(), kLongMs), kWaitObject0);
  EXPECT_EQ(runs.load(), 1);
}

// Each op whose injection makes its call fail: the call reports failure and the injected
// last-error value, and the next call is real again.
struct FailureCase {
  const char* name;
  Op op;
  std::function<bool()> callFails;
};

TEST_F(FaultInjection, EachOpFailsOnceWithTheInjectedLastError) {
  OwnedHandle event(createEvent());
  OwnedHandle thread(createThread([](void*) { return 0; }, nullptr));
  ASSERT_EQ(waitOne(thread.get(), kLongMs), kWaitObject0);
  const std::vector<FailureCase> cases = {
      {.name = "CreateMutex",
       .op = Op::CreateMutex,
       .callFails =
           [] {
             Handle mutex = createMutex();
             if (mutex != nullptr) closeHandle(mutex);
             return mutex == nullptr;
           }},
      {.name = "ResetEvent",
       .op = Op::ResetEvent,
       .callFails = [&] { return !resetEvent(event.get()); }},
      {.name = "GetExitCode",
       .op = Op::GetExitCode,
       .callFails =
           [&] {
             int code = 0;
             return !getThreadExitCode(thread.get(), &code);
           }},
      {.name = "SocketCreate",
       .op = Op::SocketCreate,
       .callFails =
           [] {
             Socket socket = socketCreate();
             socketClose(socket);
             return socket == nullptr;
           }},
  };
  NetworkInfo info;
  ASSERT_EQ(networkStartup(0x0101, &info), 0);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    faults::inject(c.op, Injection{0, 1234});
    EXPECT_TRUE(c.callFails());
    EXPECT_EQ(lastError(), 1234);
    EXPECT_FALSE(c.callFails()) << "the second call should be real";
  }
  EXPECT_EQ(networkCleanup(), 0);
}

TEST_F(FaultInjection, TerminateThreadCanBeMadeToFail) {
  OwnedHandle never(createEvent());
  platform_test::TestThread blocked([&] { return waitOne(never.get(), kLongMs); });
  faults::inject(Op::TerminateThread, Injection{0, 5});
  EXPECT_FALSE(terminateThread(blocked.handle(), 1));
  EXPECT_EQ(lastError(), 5);
  EXPECT_EQ(blocked.exitCode(), kStillActive);
  ASSERT_TRUE(setEvent(never.get()));
  ASSERT_TRUE(blocked.join());
  EXPECT_EQ(blocked.exitCode(), kWaitObject0);
}

TEST_F(FaultInjection, NetworkStartupVersionAndCleanupOutcomes) {
  NetworkInfo info;
  faults::inject(Op::NetworkStartup, Injection{10091, 0});
  EXPECT_EQ(networkStartup(0x0101, &info), 10091);

  faults::inject(Op::NetworkVersion, Injection{0x0001, 0});
  ASSERT_EQ(networkStartup(0x0101, &info), 0);
  EXPECT_EQ(info.version, 0x0001);

  // A faked clean-up failure still cleans up, so start-ups and clean-ups stay balanced.
  faults::inject(Op::NetworkCleanup, Injection{-1, 10093});
  EXPECT_EQ(networkCleanup(), -1);
  EXPECT_EQ(lastError(), 10093);

  ASSERT_EQ(networkStartup(0x0101, &info), 0);
  EXPECT_EQ(info.version, 0x0101) << "the version injection was used up";
  EXPECT_EQ(networkCleanup(), 0);
}

TEST_F(FaultInjection, InjectionForOneOpLeavesOthersAlone) {
  faults::inject(Op::CreateMutex, Injection{0, 1});
  OwnedHandle event(createEvent());
  EXPECT_NE(event.get(), nullptr);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
  EXPECT_EQ(createMutex(), nullptr);
}

}  // namespace
