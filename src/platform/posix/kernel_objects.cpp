// Events, mutexes, threads and waits with Win32 semantics on top of the C++ standard
// library. All objects live under one process-wide lock: there are few objects and few
// threads, and a single lock makes wait-all trivially atomic. A waiting thread registers
// on the objects it waits for and is woken only when one of them changes, and only after
// the lock is free again, so that it does not block on the lock as soon as it wakes.
//
// fork(): the lock is held around it, so that the child finds it free and the objects whole.
// The objects are the parent's (their threads and waiters do not exist in the child): the
// child forgets them before its first use of the registry, and starts with none.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/native.h"
#include "platform/posix/parking.h"
#include "platform/posix/static_tls.h"
#include "platform/posix/timer_slack.h"
#include "platform/worker_stack.h"

namespace platform::native {
namespace {

enum class Kind { Event, Mutex, Thread };

// A thread blocked in a wait, for the length of that wait. Waiters are never freed: a
// thread that signals may still wake one after its wait has ended (then the next wait
// that takes it may return from its park for nothing, and looks at its objects again).
struct Waiter {
  Parking parking;
};

struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  // Event: signalled. Thread: ended.
  bool signalled = false;
  // Mutex.
  std::optional<std::thread::id> owner;
  int recursion = 0;
  bool abandoned = false;
  // Thread.
  ThreadProc proc = nullptr;
  void* arg = nullptr;
  int exitCode = kStillActive;
  bool handleClosed = false;
  pthread_t worker{};
  bool joinable = false;  // `worker` is neither joined nor detached yet
  // Threads waiting for this object.
  std::vector<Waiter*> waiters;
};

// Never destroyed: at process exit static destructors run while the workers may still be
// waiting, signalling and closing.
std::mutex& gLock = *new std::mutex;
// Objects with an open handle.
std::unordered_set<Object*>& gLive = *new std::unordered_set<Object*>;
thread_local int tLastError = 0;
// How many mutexes each thread owns (gLock). A thread that owns none, as nearly every thread
// that ends, has nothing to abandon and need not look through every object. Kept here, not
// in thread-local storage: a host thread's exit guard runs among its thread-local
// destructors, and the library's thread-local block of a thread that ends detached is freed
// by glibc from another thread, which ThreadSanitizer cannot see ordered after the read.
std::unordered_map<std::thread::id, int>& gMutexesOwned =
    *new std::unordered_map<std::thread::id, int>;
// An entry could not be made (out of memory): every ending thread looks through every object.
bool gOwnedCountLost = false;
// Waiters of ended waits, for later ones, and every waiter made (gLock).
std::vector<Waiter*>& gSpareWaiters = *new std::vector<Waiter*>;
std::vector<Waiter*>& gWaitersMade = *new std::vector<Waiter*>;
// Threads still running whose handle was closed (gLock).
int gDetachedRunning = 0;
// Set in a child made by fork() until it has forgotten the parent's objects (gLock).
bool gInherited = false;

// Forgets the objects a fork() child inherited (gLock held). Their threads are the
// parent's: neither joined nor detached here, only forgotten. Every waiter is spare again.
void forgetInherited() {
  gInherited = false;
  for (Object* object : gLive) delete object;
  gLive.clear();
  gDetachedRunning = 0;
  gSpareWaiters.clear();
  gSpareWaiters.insert(gSpareWaiters.end(), gWaitersMade.begin(), gWaitersMade.end());
}

// The registry's lock, taken for any use of it.
std::unique_lock<std::mutex> lockRegistry() {
  std::unique_lock lock(gLock);
  if (gInherited) forgetInherited();
  return lock;
}

void lockForFork() { gLock.lock(); }
void unlockInParent() { gLock.unlock(); }
void unlockInChild() {
  gInherited = true;
  gLock.unlock();
}
[[maybe_unused]] const bool gForkHandlers =
    pthread_atfork(lockForFork, unlockInParent, unlockInChild) == 0;

// Set when the process ends (its exit handlers run), guarded by gLock. Nobody joins a thread
// from then on: those that have ended with their handle still open, and those that end
// later, are detached rather than left as ended threads nobody joined.
bool gExiting = false;

void detachEndedThreads() {
  const auto lock = lockRegistry();
  gExiting = true;
  for (Object* object : gLive) {
    if (object->kind == Kind::Thread && object->signalled && object->joinable) {
      pthread_detach(object->worker);
      object->joinable = false;
    }
  }
}
[[maybe_unused]] const bool gDetachAtExit = std::atexit(detachEndedThreads) == 0;

Object* lookup(Handle handle) {
  auto* object = static_cast<Object*>(handle);
  return gLive.count(object) != 0 ? object : nullptr;
}

// The open object of that kind behind `handle` (gLock held), else nullptr with EBADF.
Object* lookup(Handle handle, Kind kind) {
  Object* object = lookup(handle);
  if (object == nullptr || object->kind != kind) {
    tLastError = EBADF;
    return nullptr;
  }
  return object;
}

// A new event or mutex with an open handle; nullptr with ENOMEM.
Handle createObject(Kind kind) {
  auto* object = new (std::nothrow) Object(kind);
  if (object == nullptr) {
    tLastError = ENOMEM;
    return nullptr;
  }
  const auto lock = lockRegistry();
  gLive.insert(object);
  tLastError = 0;
  return object;
}

bool ready(const Object& object) {
  if (object.kind == Kind::Mutex) {
    return !object.owner || *object.owner == std::this_thread::get_id();
  }
  return object.signalled;
}

void guardOwnerExit();

// The calling thread has come to own one more mutex (+1) or one fewer (-1); gLock held.
void countOwned(int change) {
  if (gOwnedCountLost) return;
  try {
    int& owned = gMutexesOwned[std::this_thread::get_id()];
    owned += change;
    if (owned <= 0) gMutexesOwned.erase(std::this_thread::get_id());
  } catch (const std::bad_alloc&) {
    gOwnedCountLost = true;
  }
}

// Takes what a satisfied wait takes from the object; true when it was an abandoned mutex.
bool consume(Object& object) {
  switch (object.kind) {
    case Kind::Event: object.signalled = false; return false;
    case Kind::Mutex: {
      guardOwnerExit();
      object.owner = std::this_thread::get_id();
      if (object.recursion++ == 0) countOwned(+1);
      const bool wasAbandoned = object.abandoned;
      object.abandoned = false;
      return wasAbandoned;
    }
    case Kind::Thread: return false;
  }
  return false;
}

// The threads to wake after a change, woken once gLock is released: declared before the
// lock, so that the lock goes first. More waiters than it keeps are woken at once.
class Wakes {
 public:
  Wakes() = default;
  Wakes(const Wakes&) = delete;
  Wakes& operator=(const Wakes&) = delete;
  ~Wakes() {
    for (int i = 0; i < count_; ++i) waiters_[i]->parking.wake();
  }

  // The threads waiting for `object` (gLock held) are to look at it again.
  void add(const Object& object) {
    for (Waiter* waiter : object.waiters) {
      if (count_ < kKept) {
        waiters_[count_++] = waiter;
      } else {
        waiter->parking.wake();
      }
    }
  }

 private:
  static constexpr int kKept = 8;
  Waiter* waiters_[kKept] = {};
  int count_ = 0;
};

// Called with gLock held by a thread that is about to end, with its own id: the mutexes it
// still owns become abandoned. With none owned, there is nothing to look for.
void abandonMutexesOf(std::thread::id thread, Wakes& wakes) {
  if (!gOwnedCountLost) {
    const auto owned = gMutexesOwned.find(thread);
    if (owned == gMutexesOwned.end()) return;
    gMutexesOwned.erase(owned);
  }
  for (Object* object : gLive) {
    if (object->kind == Kind::Mutex && object->owner && *object->owner == thread) {
      object->owner.reset();
      object->recursion = 0;
      object->abandoned = true;
      wakes.add(*object);
    }
  }
}

// A waiter for one wait (gLock held), from the spares when there is one; nullptr when none
// could be made. The spares are as many as threads have ever waited at once.
Waiter* takeWaiter() {
  if (gSpareWaiters.empty()) {
    // Room for every waiter made, so that giving one back never allocates.
    try {
      gSpareWaiters.reserve(gWaitersMade.size() + 1);
      gWaitersMade.reserve(gWaitersMade.size() + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    Waiter* made = new (std::nothrow) Waiter;
    if (made != nullptr) gWaitersMade.push_back(made);
    return made;
  }
  Waiter* waiter = gSpareWaiters.back();
  gSpareWaiters.pop_back();
  return waiter;
}

// Abandons what a thread still owns when it ends, whoever started it (host threads too,
// not only those of createThread).
struct OwnerExitGuard {
  OwnerExitGuard() = default;
  OwnerExitGuard(const OwnerExitGuard&) = delete;
  OwnerExitGuard& operator=(const OwnerExitGuard&) = delete;
  ~OwnerExitGuard() {
    Wakes wakes;
    const auto lock = lockRegistry();
    abandonMutexesOf(std::this_thread::get_id(), wakes);
  }
};

// Makes sure the calling thread has its guard; called when it takes a mutex.
void guardOwnerExit() {
  thread_local OwnerExitGuard guard;
  (void)guard;
}

timespec monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec monotonicAfterUs(int64_t us) {
  constexpr long kNsPerSecond = 1000000000;
  timespec at = monotonicNow();
  at.tv_sec += static_cast<time_t>(us / 1000000);
  at.tv_nsec += static_cast<long>(us % 1000000) * 1000;
  if (at.tv_nsec >= kNsPerSecond) {
    at.tv_nsec -= kNsPerSecond;
    ++at.tv_sec;
  }
  return at;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A wait's time limit: none (kInfinite), or a point on the monotonic clock.
struct Limit {
  bool bounded = false;
  timespec deadline{};
  const timespec* park() const { return bounded ? &deadline : nullptr; }
  bool passed() const { return bounded && !before(monotonicNow(), deadline); }
};
Limit limitAfterMs(int timeoutMs) {
  if (timeoutMs == kInfinite) return {};
  if (timeoutMs == 0) return {true, {}};  // passed already: no clock reading for it
  return {true, monotonicAfterUs(int64_t{timeoutMs} * 1000)};
}

// Waits until `satisfied` (called with the lock held) returns a wait result, or the time
// limit passes. The calling thread is registered on the `count` objects meanwhile.
template <typename Check>
int waitUntil(std::unique_lock<std::mutex>& lock, Object* const* objects, int count,
              const Limit& limit, Check satisfied) {
  if (std::optional<int> result = satisfied()) return *result;
  if (limit.passed()) return kWaitTimeout;
  Waiter* const waiter = takeWaiter();
  if (waiter == nullptr) {
    tLastError = ENOMEM;
    return kWaitFailed;
  }
  Waiter& self = *waiter;
  for (int i = 0; i < count; ++i) objects[i]->waiters.push_back(&self);
  std::optional<int> result;
  for (;;) {
    // A wake given after the ticket is taken ends the park at once.
    const uint32_t ticket = self.parking.ticket();
    lock.unlock();
    self.parking.park(ticket, limit.park());
    lock.lock();
    result = satisfied();
    if (result) break;
    if (limit.passed()) {
      result = kWaitTimeout;
      break;
    }
  }
  // Objects closed meanwhile have already forgotten their waiters.
  for (int i = 0; i < count; ++i) {
    if (gLive.count(objects[i]) == 0) continue;
    std::vector<Waiter*>& waiters = objects[i]->waiters;
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
      if (*it == &self) {
        waiters.erase(it);
        break;
      }
    }
  }
  gSpareWaiters.push_back(&self);
  return *result;
}

bool validArguments(const Handle* handles, int count, int timeoutMs, Object** objects) {
  if (handles == nullptr || count < 1 || count > kMaxWaitObjects || timeoutMs < kInfinite) {
    tLastError = EINVAL;
    return false;
  }
  for (int i = 0; i < count; ++i) {
    objects[i] = lookup(handles[i]);
    if (objects[i] == nullptr) {
      tLastError = EBADF;
      return false;
    }
  }
  return true;
}

}  // namespace

int lastError() { return tLastError; }
void setLastError(int value) { tLastError = value; }

Handle createEvent() { return createObject(Kind::Event); }

bool setEvent(Handle event) {
  Wakes wakes;
  const auto lock = lockRegistry();
  Object* object = lookup(event, Kind::Event);
  if (object == nullptr) return false;
  object->signalled = true;
  wakes.add(*object);
  return true;
}

bool resetEvent(Handle event) {
  const auto lock = lockRegistry();
  Object* object = lookup(event, Kind::Event);
  if (object == nullptr) return false;
  object->signalled = false;
  return true;
}

Handle createMutex() { return createObject(Kind::Mutex); }

namespace {

// Releases one level of the calling thread's ownership (gLock held).
bool releaseLocked(Handle mutex, Wakes& wakes) {
  Object* object = lookup(mutex, Kind::Mutex);
  if (object == nullptr) return false;
  if (!object->owner || *object->owner != std::this_thread::get_id()) {
    tLastError = EPERM;
    return false;
  }
  if (--object->recursion == 0) {
    object->owner.reset();
    countOwned(-1);
    wakes.add(*object);
  }
  return true;
}

}  // namespace

bool releaseMutex(Handle mutex) {
  Wakes wakes;
  const auto lock = lockRegistry();
  return releaseLocked(mutex, wakes);
}

bool setEventAndReleaseMutex(Handle event, Handle mutex) {
  Wakes wakes;
  const auto lock = lockRegistry();
  Object* object = lookup(event, Kind::Event);
  const bool signalled = object != nullptr;
  if (signalled) {
    object->signalled = true;
    wakes.add(*object);
  }
  return releaseLocked(mutex, wakes) && signalled;
}

namespace {

// The start routine of every thread made by createThread.
void* threadStart(void* data) noexcept {
  auto* object = static_cast<Object*>(data);
  const int code = object->proc(object->arg);
  Wakes wakes;
  const auto endLock = lockRegistry();
  abandonMutexesOf(std::this_thread::get_id(), wakes);
  object->exitCode = code;
  object->signalled = true;
  wakes.add(*object);
  if (object->handleClosed) {
    --gDetachedRunning;
    delete object;  // detached: nobody else holds it
  } else if (gExiting && object->joinable) {
    pthread_detach(object->worker);
    object->joinable = false;
  }
  return nullptr;
}

// A stack of kWorkerStackBytes for the thread's own frames, on top of its static TLS.
// Without it (a size the system refuses) the thread gets the system's default.
void setStackSize(pthread_attr_t* attributes) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::size_t bytes = kWorkerStackBytes + staticTlsBytes();
  bytes = (bytes + pageBytes - 1) / pageBytes * pageBytes;
  pthread_attr_setstacksize(attributes, bytes);
}

}  // namespace

Handle createThread(ThreadProc proc, void* arg) {
  auto* object = new (std::nothrow) Object(Kind::Thread);
  if (object == nullptr) {
    tLastError = ENOMEM;
    return nullptr;
  }
  object->proc = proc;
  object->arg = arg;
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) {
    tLastError = error;
    delete object;
    return nullptr;
  }
  setStackSize(&attributes);
  const auto lock = lockRegistry();
  // The new thread blocks on gLock as it ends until the handle is registered.
  error = pthread_create(&object->worker, &attributes, &threadStart, object);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    tLastError = error;
    delete object;
    return nullptr;
  }
  object->joinable = true;
  gLive.insert(object);
  tLastError = 0;
  return object;
}

bool getThreadExitCode(Handle thread, int* exitCode) {
  const auto lock = lockRegistry();
  Object* object = lookup(thread);
  if (object == nullptr || object->kind != Kind::Thread || exitCode == nullptr) {
    tLastError = EBADF;
    return false;
  }
  *exitCode = object->exitCode;
  return true;
}

bool terminateThread(Handle /*thread*/, int /*exitCode*/) {
  tLastError = ENOSYS;  // POSIX has no safe way to end another thread
  return false;
}

bool closeHandle(Handle handle) {
  Wakes wakes;
  auto lock = lockRegistry();
  Object* object = lookup(handle);
  if (object == nullptr) {
    tLastError = EBADF;
    return false;
  }
  gLive.erase(object);
  // Waiters see the object gone and fail; it forgets them, as it may be freed now.
  wakes.add(*object);
  object->waiters.clear();
  if (object->kind != Kind::Thread) {
    delete object;
    return true;
  }
  if (object->signalled) {
    // Ended: joining only waits for the last instructions of its start routine.
    const pthread_t worker = object->worker;
    const bool joinable = object->joinable;
    delete object;
    lock.unlock();
    if (joinable && pthread_equal(worker, pthread_self()) == 0) {
      pthread_join(worker, nullptr);
    } else if (joinable) {
      pthread_detach(worker);
    }
    return true;
  }
  object->handleClosed = true;  // the thread frees its object when it ends
  ++gDetachedRunning;
  pthread_detach(object->worker);
  object->joinable = false;
  return true;
}

void countKernelObjects(LiveObjects* live) {
  const auto lock = lockRegistry();
  live->events = 0;
  live->mutexes = 0;
  live->threads = gDetachedRunning;
  for (const Object* object : gLive) {
    switch (object->kind) {
      case Kind::Event: ++live->events; break;
      case Kind::Mutex: ++live->mutexes; break;
      case Kind::Thread: ++live->threads; break;
    }
  }
}

namespace {

int waitAnyWithin(std::unique_lock<std::mutex>& lock, Object* const* objects, int count,
                  const Limit& limit) {
  return waitUntil(lock, objects, count, limit, [&]() -> std::optional<int> {
    for (int i = 0; i < count; ++i) {
      if (gLive.count(objects[i]) == 0) {  // closed while we waited
        tLastError = EBADF;
        return kWaitFailed;
      }
    }
    for (int i = 0; i < count; ++i) {
      if (ready(*objects[i])) {
        return consume(*objects[i]) ? kWaitAbandoned0 + i : kWaitObject0 + i;
      }
    }
    return std::nullopt;
  });
}

}  // namespace

int waitOne(Handle handle, int timeoutMs) { return waitAny(&handle, 1, timeoutMs); }

int waitAny(const Handle* handles, int count, int timeoutMs) {
  auto lock = lockRegistry();
  Object* objects[kMaxWaitObjects];
  if (!validArguments(handles, count, timeoutMs, objects)) return kWaitFailed;
  return waitAnyWithin(lock, objects, count, limitAfterMs(timeoutMs));
}

int waitOneMicros(Handle handle, int64_t timeoutUs) {
  if (timeoutUs < 0) {
    tLastError = EINVAL;
    return kWaitFailed;
  }
  // Its time-out should end a deadline as exactly as sleepMs ends a pause.
  exactTimersOnce();
  auto lock = lockRegistry();
  Object* objects[1];
  if (!validArguments(&handle, 1, 0, objects)) return kWaitFailed;
  return waitAnyWithin(lock, objects, 1, Limit{true, monotonicAfterUs(timeoutUs)});
}

int waitAll(const Handle* handles, int count, int timeoutMs) {
  auto lock = lockRegistry();
  Object* objects[kMaxWaitObjects];
  if (!validArguments(handles, count, timeoutMs, objects)) return kWaitFailed;
  return waitUntil(lock, objects, count, limitAfterMs(timeoutMs), [&]() -> std::optional<int> {
    for (int i = 0; i < count; ++i) {
      if (gLive.count(objects[i]) == 0) {
        tLastError = EBADF;
        return kWaitFailed;
      }
      if (!ready(*objects[i])) return std::nullopt;
    }
    int abandonedIndex = -1;
    for (int i = 0; i < count; ++i) {
      if (consume(*objects[i]) && abandonedIndex < 0) abandonedIndex = i;
    }
    return abandonedIndex >= 0 ? kWaitAbandoned0 + abandonedIndex : kWaitObject0;
  });
}

}  // namespace platform::native
