// Events, mutexes, threads and waits: the Win32 kernel-object behaviour the library's
// outcome tables rely on, checked on whichever backend this OS builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_threads.h"

namespace {

using namespace platform;
using platform_test::OwnedHandle;
using platform_test::TestThread;
using Clock = std::chrono::steady_clock;

// Generous: these bound hangs, not speed.
constexpr int kLongMs = 10000;
constexpr auto kSlack = std::chrono::milliseconds(2000);

// Gives a thread that was just started time to reach its wait. Only makes the tested
// interleaving likely; no assertion depends on it.
void letOthersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// ---------------------------------------------------------------------------------------
// Events

TEST(Event, IsCreatedClear) {
  OwnedHandle event(createEvent());
  ASSERT_NE(event.get(), nullptr);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
}

TEST(Event, SignalWithNoWaiterStaysPendingUntilOneWaitConsumesIt) {
  OwnedHandle event(createEvent());
  ASSERT_TRUE(setEvent(event.get()));
  letOthersRun();
  EXPECT_EQ(waitOne(event.get(), 0), kWaitObject0);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout) << "auto-reset: the first wait takes it";
}

TEST(Event, SettingTwiceIsStillOneSignal) {
  OwnedHandle event(createEvent());
  ASSERT_TRUE(setEvent(event.get()));
  ASSERT_TRUE(setEvent(event.get()));
  EXPECT_EQ(waitOne(event.get(), 0), kWaitObject0);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
}

TEST(Event, ResetClearsAPendingSignal) {
  OwnedHandle event(createEvent());
  ASSERT_TRUE(setEvent(event.get()));
  ASSERT_TRUE(resetEvent(event.get()));
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
  ASSERT_TRUE(resetEvent(event.get())) << "resetting a clear event is no error";
}

TEST(Event, OneSignalReleasesExactlyOneOfTwoWaiters) {
  OwnedHandle event(createEvent());
  constexpr int kWaiterLimitMs = 1500;
  auto waiter = [&] { return waitOne(event.get(), kWaiterLimitMs); };
  TestThread first(waiter);
  TestThread second(waiter);
  letOthersRun();
  ASSERT_TRUE(setEvent(event.get()));
  ASSERT_TRUE(first.join());
  ASSERT_TRUE(second.join());
  std::array<int, 2> outcomes = {first.exitCode(), second.exitCode()};
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes[0], kWaitObject0);
  EXPECT_EQ(outcomes[1], kWaitTimeout);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout) << "the released waiter consumed it";
}

TEST(Event, InfiniteWaitIsWokenBySignalFromAnotherThread) {
  OwnedHandle event(createEvent());
  TestThread waiter([&] { return waitOne(event.get(), kInfinite); });
  letOthersRun();
  EXPECT_EQ(waiter.exitCode(), kStillActive) << "an infinite wait does not give up";
  ASSERT_TRUE(setEvent(event.get()));
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(waiter.exitCode(), kWaitObject0);
}

TEST(Event, MicrosecondWaitIsWokenBySignalBeforeItsLimitAndConsumesIt) {
  OwnedHandle event(createEvent());
  TestThread waiter([&] { return waitOneMicros(event.get(), int64_t{kLongMs} * 1000); });
  letOthersRun();
  EXPECT_EQ(waiter.exitCode(), kStillActive);
  ASSERT_TRUE(setEvent(event.get()));
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(waiter.exitCode(), kWaitObject0);
  EXPECT_EQ(waitOneMicros(event.get(), 0), kWaitTimeout) << "auto-reset: the wait took it";
  ASSERT_TRUE(setEvent(event.get()));
  EXPECT_EQ(waitOneMicros(event.get(), 0), kWaitObject0) << "a pending signal, no limit left";
  EXPECT_EQ(waitOneMicros(event.get(), -1), kWaitFailed) << "a negative limit";
}

// ---------------------------------------------------------------------------------------
// Time limits

enum class WaitKind { One, Any, All, OneMicros };

struct TimeoutCase {
  WaitKind kind;
  int limitMs;
  int extraUs = 0;  // OneMicros: microseconds on top of limitMs
};

class WaitTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(WaitTimeout, ReturnsTimeoutNoEarlierThanTheLimit) {
  const TimeoutCase& c = GetParam();
  OwnedHandle first(createEvent());
  OwnedHandle second(createEvent());
  const Handle handles[] = {first.get(), second.get()};
  // For wait-all one object is signalled: a partial set must not end the wait.
  if (c.kind == WaitKind::All) {
    ASSERT_TRUE(setEvent(second.get()));
  }

  const auto start = Clock::now();
  int result = kWaitFailed;
  switch (c.kind) {
    case WaitKind::One: result = waitOne(first.get(), c.limitMs); break;
    case WaitKind::Any: result = waitAny(handles, 2, c.limitMs); break;
    case WaitKind::All: result = waitAll(handles, 2, c.limitMs); break;
    case WaitKind::OneMicros:
      result = waitOneMicros(first.get(), int64_t{c.limitMs} * 1000 + c.extraUs);
      break;
  }
  const auto elapsed = Clock::now() - start;

  EXPECT_EQ(result, kWaitTimeout);
  EXPECT_GE(elapsed, std::chrono::milliseconds(c.limitMs) + std::chrono::microseconds(c.extraUs));
  EXPECT_LT(elapsed, std::chrono::milliseconds(c.limitMs) + kSlack);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WaitTimeout,
    ::testing::Values(TimeoutCase{.kind = WaitKind::One, .limitMs = 0},
                      TimeoutCase{.kind = WaitKind::One, .limitMs = 1},
                      TimeoutCase{.kind = WaitKind::One, .limitMs = 15},
                      TimeoutCase{.kind = WaitKind::One, .limitMs = 120},
                      TimeoutCase{.kind = WaitKind::Any, .limitMs = 0},
                      TimeoutCase{.kind = WaitKind::Any, .limitMs = 15},
                      TimeoutCase{.kind = WaitKind::Any, .limitMs = 120},
                      TimeoutCase{.kind = WaitKind::All, .limitMs = 0},
                      TimeoutCase{.kind = WaitKind::All, .limitMs = 15},
                      TimeoutCase{.kind = WaitKind::All, .limitMs = 120},
                      // Limits that are no whole milliseconds.
                      TimeoutCase{.kind = WaitKind::OneMicros, .limitMs = 0},
                      TimeoutCase{.kind = WaitKind::OneMicros, .limitMs = 0, .extraUs = 300},
                      TimeoutCase{.kind = WaitKind::OneMicros, .limitMs = 15, .extraUs = 700},
                      TimeoutCase{.kind = WaitKind::OneMicros, .limitMs = 120, .extraUs = 1}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) {
      const char* kind = info.param.kind == WaitKind::One         ? "One"
                         : info.param.kind == WaitKind::Any       ? "Any"
                         : info.param.kind == WaitKind::OneMicros ? "OneMicros"
                                                                  : "All";
      std::string name = std::string(kind) + "_" + std::to_string(info.param.limitMs) + "ms";
      if (info.param.extraUs > 0) {
        name += "_" + std::to_string(info.param.extraUs) + "us";
      }
      return name;
    });

class Sleep : public ::testing::TestWithParam<int> {};

TEST_P(Sleep, LastsAtLeastTheRequestedTime) {
  const int ms = GetParam();
  const auto start = Clock::now();
  sleepMs(ms);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(ms));
  EXPECT_LT(elapsed, std::chrono::milliseconds(ms) + kSlack);
}

INSTANTIATE_TEST_SUITE_P(Durations, Sleep, ::testing::Values(0, 1, 2, 10, 55),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "ms";
                         });

// ---------------------------------------------------------------------------------------
// Wait-any

TEST(WaitAny, ReportsTheLowestSignalledIndexAndConsumesOnlyThatOne) {
  OwnedHandle e0(createEvent()), e1(createEvent()), e2(createEvent());
  const Handle handles[] = {e0.get(), e1.get(), e2.get()};
  ASSERT_TRUE(setEvent(e2.get()));
  ASSERT_TRUE(setEvent(e1.get()));
  EXPECT_EQ(waitAny(handles, 3, 0), kWaitObject0 + 1);
  EXPECT_EQ(waitAny(handles, 3, 0), kWaitObject0 + 2) << "index 2 was left signalled";
  EXPECT_EQ(waitAny(handles, 3, 0), kWaitTimeout);

  for (Handle h : handles) ASSERT_TRUE(setEvent(h));
  EXPECT_EQ(waitAny(handles, 3, 0), kWaitObject0);
  EXPECT_EQ(waitOne(e0.get(), 0), kWaitTimeout);
  EXPECT_EQ(waitOne(e1.get(), 0), kWaitObject0);
  EXPECT_EQ(waitOne(e2.get(), 0), kWaitObject0);
}

TEST(WaitAny, IsWokenBySignalAtAnyIndexFromAnotherThread) {
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    OwnedHandle e0(createEvent()), e1(createEvent()), e2(createEvent());
    const Handle handles[] = {e0.get(), e1.get(), e2.get()};
    TestThread waiter([&] { return waitAny(handles, 3, kInfinite); });
    letOthersRun();
    ASSERT_TRUE(setEvent(handles[index]));
    ASSERT_TRUE(waiter.join());
    EXPECT_EQ(waiter.exitCode(), kWaitObject0 + index);
  }
}

TEST(WaitAny, MixesEventsAndThreadHandles) {
  OwnedHandle event(createEvent());
  TestThread quick([] { return 0; });
  ASSERT_TRUE(quick.join());
  const Handle handles[] = {event.get(), quick.handle()};
  EXPECT_EQ(waitAny(handles, 2, kLongMs), kWaitObject0 + 1);
  EXPECT_EQ(waitAny(handles, 2, kLongMs), kWaitObject0 + 1) << "a thread handle stays signalled";
}

TEST(WaitAny, AcceptsTheMaximumNumberOfObjects) {
  std::vector<OwnedHandle> events;
  std::vector<Handle> handles;
  for (int i = 0; i < kMaxWaitObjects; ++i) {
    events.emplace_back(createEvent());
    ASSERT_NE(events.back().get(), nullptr);
    handles.push_back(events.back().get());
  }
  ASSERT_TRUE(setEvent(handles.back()));
  EXPECT_EQ(waitAny(handles.data(), kMaxWaitObjects, 0), kWaitObject0 + kMaxWaitObjects - 1);
}

// ---------------------------------------------------------------------------------------
// Wait-all

TEST(WaitAll, ConsumesNothingOnTimeout) {
  OwnedHandle e0(createEvent()), e1(createEvent()), e2(createEvent());
  const Handle handles[] = {e0.get(), e1.get(), e2.get()};
  ASSERT_TRUE(setEvent(e0.get()));
  ASSERT_TRUE(setEvent(e2.get()));
  EXPECT_EQ(waitAll(handles, 3, 30), kWaitTimeout);
  EXPECT_EQ(waitOne(e0.get(), 0), kWaitObject0) << "still signalled after the failed wait-all";
  EXPECT_EQ(waitOne(e2.get(), 0), kWaitObject0);
}

TEST(WaitAll, ConsumesAllTogetherWhenAllAreSignalled) {
  OwnedHandle e0(createEvent()), e1(createEvent()), e2(createEvent());
  const Handle handles[] = {e0.get(), e1.get(), e2.get()};
  for (Handle h : handles) ASSERT_TRUE(setEvent(h));
  EXPECT_EQ(waitAll(handles, 3, 0), kWaitObject0);
  for (Handle h : handles) EXPECT_EQ(waitOne(h, 0), kWaitTimeout);
}

TEST(WaitAll, ReturnsOnlyOnceTheLastObjectIsSignalled) {
  OwnedHandle e0(createEvent()), e1(createEvent()), e2(createEvent());
  const Handle handles[] = {e0.get(), e1.get(), e2.get()};
  TestThread waiter([&] { return waitAll(handles, 3, kLongMs); });
  for (Handle h : {e2.get(), e0.get()}) {
    ASSERT_TRUE(setEvent(h));
    letOthersRun();
    EXPECT_EQ(waitOne(waiter.handle(), 0), kWaitTimeout) << "ended with a partial set";
  }
  ASSERT_TRUE(setEvent(e1.get()));
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(waiter.exitCode(), kWaitObject0);
  for (Handle h : handles) EXPECT_EQ(waitOne(h, 0), kWaitTimeout);
}

TEST(WaitAll, LeavesTheEventAloneWhileAMutexIsHeldElsewhere) {
  OwnedHandle event(createEvent());
  OwnedHandle mutex(createMutex());
  OwnedHandle holding(createEvent()), done(createEvent());
  TestThread owner([&] {
    if (waitOne(mutex.get(), 0) != kWaitObject0) return 1;
    setEvent(holding.get());
    waitOne(done.get(), kLongMs);
    return releaseMutex(mutex.get()) ? 0 : 2;
  });
  ASSERT_EQ(waitOne(holding.get(), kLongMs), kWaitObject0);

  ASSERT_TRUE(setEvent(event.get()));
  const Handle handles[] = {event.get(), mutex.get()};
  EXPECT_EQ(waitAll(handles, 2, 30), kWaitTimeout);
  // Another waiter can still take the event: wait-all did not hold on to it.
  EXPECT_EQ(waitOne(event.get(), 0), kWaitObject0);

  ASSERT_TRUE(setEvent(event.get()));
  ASSERT_TRUE(setEvent(done.get()));
  EXPECT_EQ(waitAll(handles, 2, kLongMs), kWaitObject0);
  EXPECT_TRUE(releaseMutex(mutex.get())) << "wait-all took the mutex";
  ASSERT_TRUE(owner.join());
  EXPECT_EQ(owner.exitCode(), 0);
}

// ---------------------------------------------------------------------------------------
// Threads

class ThreadExitCode : public ::testing::TestWithParam<int> {};

TEST_P(ThreadExitCode, HandleIsSignalledAfterExitAndKeepsTheCode) {
  const int code = GetParam();
  OwnedHandle go(createEvent());
  TestThread thread([&] { return waitOne(go.get(), kLongMs) == kWaitObject0 ? code : -999; });

  EXPECT_EQ(waitOne(thread.handle(), 0), kWaitTimeout);
  int running = 0;
  ASSERT_TRUE(getThreadExitCode(thread.handle(), &running));
  EXPECT_EQ(running, kStillActive);

  ASSERT_TRUE(setEvent(go.get()));
  ASSERT_TRUE(thread.join());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(waitOne(thread.handle(), 0), kWaitObject0) << "read " << i;
    int ended = 0;
    ASSERT_TRUE(getThreadExitCode(thread.handle(), &ended));
    EXPECT_EQ(ended, code);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, ThreadExitCode, ::testing::Values(0, 1, 42, -1, 100000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param < 0 ? "CodeMinus" + std::to_string(-info.param)
                                                 : "Code" + std::to_string(info.param);
                         });

TEST(Thread, PassesItsArgument) {
  int value = 0;
  OwnedHandle thread(createThread(
      [](void* arg) {
        *static_cast<int*>(arg) = 7;
        return 3;
      },
      &value));
  ASSERT_NE(thread.get(), nullptr);
  ASSERT_EQ(waitOne(thread.get(), kLongMs), kWaitObject0);
  EXPECT_EQ(value, 7);
}

TEST(Thread, EndedThreadSatisfiesManyWaitersAtOnce) {
  TestThread quick([] { return 5; });
  ASSERT_TRUE(quick.join());
  std::atomic<int> released{0};
  {
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&] {
        if (waitOne(quick.handle(), kLongMs) == kWaitObject0) ++released;
      });
    }
    for (auto& w : waiters) w.join();
  }
  EXPECT_EQ(released.load(), 4);
}

struct Shared {
  Handle go;
  Handle finished;
};

TEST(Thread, KeepsRunningAfterItsHandleIsClosed) {
  OwnedHandle go(createEvent()), finished(createEvent());
  Shared shared{go.get(), finished.get()};
  Handle thread = createThread(
      [](void* arg) {
        auto* s = static_cast<Shared*>(arg);
        if (waitOne(s->go, kLongMs) != kWaitObject0) return 1;
        setEvent(s->finished);
        return 0;
      },
      &shared);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(closeHandle(thread));
  ASSERT_TRUE(setEvent(go.get()));
  EXPECT_EQ(waitOne(finished.get(), kLongMs), kWaitObject0);
  // Let it finish its last instructions before the events go.
  letOthersRun();
}

// A thread's handle is signalled when its procedure returns; the thread itself still has its
// exit to make (here a thread-local object's destructor that takes its time). Closing the
// handle of such an ended thread returns only once the thread is gone, with nothing of it
// left running: no settling wait afterwards.
std::atomic<bool> gExitWorkDone{false};

struct SlowExitWork {
  ~SlowExitWork() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gExitWorkDone.store(true);
  }
};

TEST(Thread, ClosingAnEndedThreadsHandleReturnsOnceTheThreadIsGone) {
  gExitWorkDone.store(false);
  Handle thread = createThread(
      [](void*) {
        thread_local SlowExitWork work;
        (void)work;
        return 0;
      },
      nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(waitOne(thread, kLongMs), kWaitObject0);
  ASSERT_TRUE(closeHandle(thread));
  EXPECT_TRUE(gExitWorkDone.load()) << "the closed thread was still making its exit";
  // A detached thread would still run: wait for it before the test's state goes.
  for (int i = 0; i < 100 && !gExitWorkDone.load(); ++i) letOthersRun();
}

TEST(Thread, TerminatedThreadEndsWithTheGivenCodeWhereSupported) {
  OwnedHandle never(createEvent());
  TestThread blocked([&] { return waitOne(never.get(), kLongMs); });
  letOthersRun();
  if (terminateThread(blocked.handle(), 77)) {
    ASSERT_TRUE(blocked.join());
    EXPECT_EQ(blocked.exitCode(), 77);
  } else {
    // Not supported here: the thread must be untouched.
    EXPECT_EQ(blocked.exitCode(), kStillActive);
    ASSERT_TRUE(setEvent(never.get()));
    ASSERT_TRUE(blocked.join());
    EXPECT_EQ(blocked.exitCode(), kWaitObject0);
  }
}

// ---------------------------------------------------------------------------------------
// Mutexes

TEST(Mutex, IsCreatedUnownedAndIsRecursiveForItsOwner) {
  OwnedHandle mutex(createMutex());
  ASSERT_NE(mutex.get(), nullptr);
  EXPECT_FALSE(releaseMutex(mutex.get())) << "nobody owns a new mutex";
  EXPECT_EQ(waitOne(mutex.get(), 0), kWaitObject0);
  EXPECT_EQ(waitOne(mutex.get(), 0), kWaitObject0);
  EXPECT_TRUE(releaseMutex(mutex.get()));
  EXPECT_TRUE(releaseMutex(mutex.get()));
  EXPECT_FALSE(releaseMutex(mutex.get())) << "released more often than taken";
}

TEST(Mutex, OwnedMutexBlocksOthersUntilReleased) {
  OwnedHandle mutex(createMutex());
  ASSERT_EQ(waitOne(mutex.get(), 0), kWaitObject0);

  TestThread waiter([&] {
    const int result = waitOne(mutex.get(), kLongMs);
    // The waiter now owns it: it can release it, exactly once.
    if (!releaseMutex(mutex.get())) return 1000;
    if (releaseMutex(mutex.get())) return 2000;
    return result;
  });
  letOthersRun();
  EXPECT_EQ(waitOne(waiter.handle(), 0), kWaitTimeout);
  ASSERT_TRUE(releaseMutex(mutex.get()));
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(waiter.exitCode(), kWaitObject0);
}

TEST(Mutex, SignalAndReleaseWakesTheEventWaiterAndFreesTheMutex) {
  OwnedHandle mutex(createMutex());
  OwnedHandle event(createEvent());
  ASSERT_EQ(waitOne(mutex.get(), 0), kWaitObject0);

  TestThread waiter([&] {
    const int woken = waitOne(event.get(), kLongMs);
    if (woken != kWaitObject0) return 1000 + woken;
    const int taken = waitOne(mutex.get(), kLongMs);
    if (taken == kWaitObject0) releaseMutex(mutex.get());
    return taken;
  });
  letOthersRun();
  ASSERT_TRUE(setEventAndReleaseMutex(event.get(), mutex.get()));
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(waiter.exitCode(), kWaitObject0);
  EXPECT_FALSE(releaseMutex(mutex.get())) << "the caller no longer owns it";
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout) << "the waiter consumed the signal";
}

TEST(Mutex, SignalAndReleaseByANonOwnerStillSignalsButFails) {
  OwnedHandle mutex(createMutex());
  OwnedHandle event(createEvent());
  EXPECT_FALSE(setEventAndReleaseMutex(event.get(), mutex.get()));
  EXPECT_EQ(waitOne(event.get(), 0), kWaitObject0);
}

TEST(Mutex, WaitOnAMutexOwnedElsewhereTimesOut) {
  OwnedHandle mutex(createMutex());
  ASSERT_EQ(waitOne(mutex.get(), 0), kWaitObject0);
  TestThread other([&] { return waitOne(mutex.get(), 30); });
  ASSERT_TRUE(other.join());
  EXPECT_EQ(other.exitCode(), kWaitTimeout);
  EXPECT_TRUE(releaseMutex(mutex.get()));
}

TEST(Mutex, ReleaseByANonOwnerFailsAndLeavesTheOwnerHoldingIt) {
  OwnedHandle mutex(createMutex());
  ASSERT_EQ(waitOne(mutex.get(), 0), kWaitObject0);
  TestThread other([&] { return releaseMutex(mutex.get()) ? 1 : 0; });
  ASSERT_TRUE(other.join());
  EXPECT_EQ(other.exitCode(), 0) << "a thread that does not own the mutex released it";
  TestThread probe([&] { return waitOne(mutex.get(), 0); });
  ASSERT_TRUE(probe.join());
  EXPECT_EQ(probe.exitCode(), kWaitTimeout) << "the owner lost the mutex";
  EXPECT_TRUE(releaseMutex(mutex.get()));
}

// How the owner of an abandoned mutex was started.
enum class OwnerKind { PlatformThread, StdThread };

// Takes the mutex on another thread, which then ends without releasing it.
void abandon(Handle mutex, OwnerKind kind) {
  auto takeAndEnd = [mutex] { return waitOne(mutex, kLongMs); };
  if (kind == OwnerKind::PlatformThread) {
    TestThread owner(takeAndEnd);
    ASSERT_TRUE(owner.join());
    ASSERT_EQ(owner.exitCode(), kWaitObject0);
  } else {
    int result = kWaitFailed;
    std::thread owner([&] { result = takeAndEnd(); });
    owner.join();
    ASSERT_EQ(result, kWaitObject0);
  }
}

bool takeMutex(Handle mutex) { return waitOne(mutex, kLongMs) == kWaitObject0; }

class AbandonedMutex : public ::testing::TestWithParam<OwnerKind> {};

TEST_P(AbandonedMutex, IsReportedToTheNextWaiterWhichThenOwnsIt) {
  OwnedHandle mutex(createMutex());
  ASSERT_NO_FATAL_FAILURE(abandon(mutex.get(), GetParam()));
  EXPECT_EQ(waitOne(mutex.get(), kLongMs), kWaitAbandoned0);
  TestThread probe([&] { return waitOne(mutex.get(), 0); });
  ASSERT_TRUE(probe.join());
  EXPECT_EQ(probe.exitCode(), kWaitTimeout) << "the waiter does not own the mutex";
  EXPECT_TRUE(releaseMutex(mutex.get()));
  EXPECT_EQ(waitOne(mutex.get(), 0), kWaitObject0) << "reported abandoned only once";
  EXPECT_TRUE(releaseMutex(mutex.get()));
}

TEST_P(AbandonedMutex, IsReportedAtItsIndexInWaitAny) {
  OwnedHandle e0(createEvent()), e1(createEvent());
  OwnedHandle mutex(createMutex());
  ASSERT_NO_FATAL_FAILURE(abandon(mutex.get(), GetParam()));
  const Handle handles[] = {e0.get(), e1.get(), mutex.get()};
  EXPECT_EQ(waitAny(handles, 3, kLongMs), kWaitAbandoned0 + 2);
  EXPECT_TRUE(releaseMutex(mutex.get())) << "the waiter owns it";
  EXPECT_FALSE(releaseMutex(mutex.get()));
}

TEST_P(AbandonedMutex, IsReportedInWaitAllWhichTakesEverything) {
  OwnedHandle event(createEvent());
  OwnedHandle mutex(createMutex());
  ASSERT_NO_FATAL_FAILURE(abandon(mutex.get(), GetParam()));
  ASSERT_TRUE(setEvent(event.get()));
  const Handle handles[] = {event.get(), mutex.get()};
  const int result = waitAll(handles, 2, kLongMs);
  EXPECT_GE(result, kWaitAbandoned0);
  EXPECT_LT(result, kWaitAbandoned0 + 2);
  EXPECT_EQ(waitOne(event.get(), 0), kWaitTimeout);
  EXPECT_TRUE(releaseMutex(mutex.get()));
}

INSTANTIATE_TEST_SUITE_P(Owners, AbandonedMutex,
                         ::testing::Values(OwnerKind::PlatformThread, OwnerKind::StdThread),
                         [](const ::testing::TestParamInfo<OwnerKind>& info) {
                           return info.param == OwnerKind::PlatformThread ? "PlatformThread"
                                                                          : "StdThread";
                         });

// What a thread took and released before it ended does not change what it still owned: the
// mutex it kept is abandoned, the one it gave back is not. Each case is what the owner does
// with `kept` and `given` before it ends.
TEST_P(AbandonedMutex, IsTheOneStillOwnedWhateverTheOwnerReleasedBefore) {
  struct Case {
    const char* name;
    bool (*steps)(Handle kept, Handle given);
  };
  const Case cases[] = {
      {.name = "kept, then another taken and given back",
       .steps =
           [](Handle kept, Handle given) {
             return takeMutex(kept) && takeMutex(given) && releaseMutex(given);
           }},
      {.name = "another taken, then kept, then the other given back",
       .steps =
           [](Handle kept, Handle given) {
             return takeMutex(given) && takeMutex(kept) && releaseMutex(given);
           }},
      {.name = "kept taken twice and given back once",
       .steps =
           [](Handle kept, Handle given) {
             return takeMutex(given) && releaseMutex(given) && takeMutex(kept) && takeMutex(kept) &&
                    releaseMutex(kept);
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedHandle kept(createMutex()), given(createMutex());
    bool done = false;
    const auto body = [&] {
      done = c.steps(kept.get(), given.get());
      return 0;
    };
    if (GetParam() == OwnerKind::PlatformThread) {
      TestThread owner(body);
      ASSERT_TRUE(owner.join());
    } else {
      std::thread owner(body);
      owner.join();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(waitOne(kept.get(), kLongMs), kWaitAbandoned0);
    EXPECT_EQ(waitOne(given.get(), 0), kWaitObject0) << "given back, so not abandoned";
    EXPECT_TRUE(releaseMutex(kept.get()));
    EXPECT_TRUE(releaseMutex(given.get()));
  }
}

// A thread that took over an abandoned mutex owns it as any owner does: ending with it
// abandons it again.
TEST_P(AbandonedMutex, TakenOverAndKeptIsAbandonedAgain) {
  OwnedHandle mutex(createMutex());
  ASSERT_NO_FATAL_FAILURE(abandon(mutex.get(), GetParam()));
  int first = kWaitFailed;
  std::thread heir([&] { first = waitOne(mutex.get(), kLongMs); });
  heir.join();
  ASSERT_EQ(first, kWaitAbandoned0);
  EXPECT_EQ(waitOne(mutex.get(), kLongMs), kWaitAbandoned0);
  EXPECT_TRUE(releaseMutex(mutex.get()));
}

TEST(Mutex, ReleasedBeforeItsOwnerEndsIsNotAbandoned) {
  OwnedHandle mutex(createMutex());
  TestThread owner([&] {
    if (waitOne(mutex.get(), 0) != kWaitObject0) return 1;
    return releaseMutex(mutex.get()) ? 0 : 2;
  });
  ASSERT_TRUE(owner.join());
  ASSERT_EQ(owner.exitCode(), 0);
  EXPECT_EQ(waitOne(mutex.get(), 0), kWaitObject0);
  EXPECT_TRUE(releaseMutex(mutex.get()));
}

// ---------------------------------------------------------------------------------------
// Invalid handles and arguments

// A handle value that was valid a moment ago. Made right before each use: Windows reuses
// handle values, and the test framework itself opens handles on first use of a thread.
Handle justClosed() {
  Handle handle = createEvent();
  closeHandle(handle);
  return handle;
}

TEST(InvalidHandle, WaitsAndCallsFailAndSetTheLastError) {
  OwnedHandle valid(createEvent());
  ASSERT_TRUE(setEvent(valid.get()));
  struct Case {
    const char* name;
    Handle (*make)();
  };
  const Case cases[] = {{.name = "closed", .make = &justClosed},
                        {.name = "null", .make = [] { return Handle{nullptr}; }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int timeout : {0, 30}) {
      EXPECT_EQ(waitOne(c.make(), timeout), kWaitFailed);
      EXPECT_NE(lastError(), 0);
      Handle pair[] = {valid.get(), nullptr};
      pair[1] = c.make();
      EXPECT_EQ(waitAny(pair, 2, timeout), kWaitFailed);
      pair[1] = c.make();
      EXPECT_EQ(waitAll(pair, 2, timeout), kWaitFailed);
    }
    EXPECT_FALSE(setEvent(c.make()));
    EXPECT_FALSE(resetEvent(c.make()));
    EXPECT_FALSE(releaseMutex(c.make()));
    int code = 0;
    EXPECT_FALSE(getThreadExitCode(c.make(), &code));
    EXPECT_FALSE(closeHandle(c.make()));
  }
  // The failing multi-object waits left the valid event alone.
  EXPECT_EQ(waitOne(valid.get(), 0), kWaitObject0);
}

TEST(InvalidHandle, ObjectOfTheWrongKindIsRefused) {
  OwnedHandle mutex(createMutex());
  OwnedHandle event(createEvent());
  EXPECT_FALSE(setEvent(mutex.get()));
  EXPECT_FALSE(resetEvent(mutex.get()));
  EXPECT_FALSE(releaseMutex(event.get()));
  int code = 0;
  EXPECT_FALSE(getThreadExitCode(event.get(), &code));
}

TEST(InvalidArguments, WaitWithBadCountFails) {
  OwnedHandle event(createEvent());
  std::vector<Handle> many(kMaxWaitObjects + 1, event.get());
  for (int count : {0, -1, kMaxWaitObjects + 1}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(waitAny(many.data(), count, 0), kWaitFailed);
    EXPECT_EQ(waitAll(many.data(), count, 0), kWaitFailed);
  }
  EXPECT_EQ(waitAny(nullptr, 1, 0), kWaitFailed);
  EXPECT_EQ(waitAll(nullptr, 1, 0), kWaitFailed);
}

}  // namespace
