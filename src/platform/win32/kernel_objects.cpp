// Events, mutexes, threads and waits: the Win32 kernel objects themselves. Wait outcomes
// are Windows' own numbers (WAIT_OBJECT_0, WAIT_ABANDONED_0, WAIT_TIMEOUT), except
// WAIT_FAILED, which becomes kWaitFailed.
#include "platform/native.h"
#include "platform/win32/deadline.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace platform::native {
namespace {

static_assert(WAIT_OBJECT_0 == kWaitObject0 && WAIT_ABANDONED_0 == kWaitAbandoned0 &&
                  WAIT_TIMEOUT == kWaitTimeout && STILL_ACTIVE == kStillActive &&
                  MAXIMUM_WAIT_OBJECTS == kMaxWaitObjects &&
                  ERROR_ALREADY_EXISTS == kErrorAlreadyExists,
              "platform values are the Win32 ones");

int toResult(DWORD result) {
  return result == WAIT_FAILED ? kWaitFailed : static_cast<int>(result);
}

// Runs `wait(ms)` until it reports something other than a time-out or the limit has
// really passed: the system timer may end a wait up to one tick early.
template <typename Wait>
int waitWithLimit(int timeoutMs, Wait wait) {
  if (timeoutMs == kInfinite) return toResult(wait(INFINITE));
  const int64_t deadline = win32::deadlineAfter(timeoutMs);
  DWORD limit = static_cast<DWORD>(timeoutMs);
  for (;;) {
    const DWORD result = wait(limit);
    if (result != WAIT_TIMEOUT) return toResult(result);
    limit = win32::msUntil(deadline);
    if (limit == 0) return kWaitTimeout;
  }
}

bool validArguments(const Handle* handles, int count, int timeoutMs) {
  if (handles == nullptr || count < 1 || count > kMaxWaitObjects || timeoutMs < kInfinite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Threads made by createThread, each with a flag that its procedure has returned. A thread
// past that point is in the system's thread exit, where it may hold the loader lock:
// TerminateThread there would leave the lock held and every later thread start or exit in
// the process waiting for it. terminateThread lets such a thread finish instead.
struct Tracked {
  HANDLE thread;
  std::shared_ptr<std::atomic<bool>> returned;
};
std::mutex gTrackedLock;
std::vector<Tracked> gTracked;

std::shared_ptr<std::atomic<bool>> returnedFlag(HANDLE thread) {
  const std::lock_guard lock(gTrackedLock);
  for (const Tracked& tracked : gTracked) {
    if (tracked.thread == thread) return tracked.returned;
  }
  return nullptr;
}

// How long a thread that has left its procedure is given to finish exiting.
constexpr DWORD kExitGraceMs = 5000;

// What the new thread needs; it frees this before running the procedure.
struct Start {
  ThreadProc proc;
  void* arg;
  std::shared_ptr<std::atomic<bool>> returned;
};

DWORD WINAPI threadStart(LPVOID parameter) {
  const Start start = *static_cast<Start*>(parameter);
  delete static_cast<Start*>(parameter);
  const int code = start.proc(start.arg);
  start.returned->store(true);
  // The int comes back unchanged from GetExitCodeThread.
  return static_cast<DWORD>(code);
}

}  // namespace

int lastError() { return static_cast<int>(GetLastError()); }
void setLastError(int value) { SetLastError(static_cast<DWORD>(value)); }

Handle createEvent() {
  return CreateEventA(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr);
}

bool setEvent(Handle event) { return SetEvent(event) != FALSE; }

bool resetEvent(Handle event) { return ResetEvent(event) != FALSE; }

Handle createMutex() { return CreateMutexA(nullptr, /*bInitialOwner=*/FALSE, nullptr); }

bool releaseMutex(Handle mutex) { return ReleaseMutex(mutex) != FALSE; }

bool setEventAndReleaseMutex(Handle event, Handle mutex) {
  const bool signalled = SetEvent(event) != FALSE;
  return ReleaseMutex(mutex) != FALSE && signalled;
}

Handle createThread(ThreadProc proc, void* arg) {
  Start* start = nullptr;
  try {
    start = new Start{proc, arg, std::make_shared<std::atomic<bool>>(false)};
    const std::lock_guard lock(gTrackedLock);
    gTracked.reserve(gTracked.size() + 1);  // the push_back below cannot throw
  } catch (const std::bad_alloc&) {
    delete start;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::shared_ptr<std::atomic<bool>> returned = start->returned;
  // Suspended until it is tracked, so that terminateThread always finds it.
  HANDLE thread = CreateThread(nullptr, 0, &threadStart, start, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    const DWORD error = GetLastError();
    delete start;
    SetLastError(error);
    return nullptr;
  }
  {
    const std::lock_guard lock(gTrackedLock);
    gTracked.push_back({thread, returned});
  }
  ResumeThread(thread);
  return thread;
}

bool getThreadExitCode(Handle thread, int* exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD code = 0;
  if (GetExitCodeThread(thread, &code) == FALSE) return false;
  *exitCode = static_cast<int>(code);
  return true;
}

bool terminateThread(Handle thread, int exitCode) {
  const std::shared_ptr<std::atomic<bool>> returned = returnedFlag(thread);
  if (returned != nullptr && returned->load()) {
    // Ending by itself: it is gone once its handle is signalled.
    if (WaitForSingleObject(thread, kExitGraceMs) == WAIT_OBJECT_0) return true;
  }
  return TerminateThread(thread, static_cast<DWORD>(exitCode)) != FALSE;
}

bool closeHandle(Handle handle) {
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  {
    const std::lock_guard lock(gTrackedLock);
    std::erase_if(gTracked, [handle](const Tracked& tracked) { return tracked.thread == handle; });
  }
  return CloseHandle(handle) != FALSE;
}

int waitOne(Handle handle, int timeoutMs) {
  if (timeoutMs < kInfinite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kWaitFailed;
  }
  return waitWithLimit(timeoutMs, [&](DWORD ms) { return WaitForSingleObject(handle, ms); });
}

int waitAny(const Handle* handles, int count, int timeoutMs) {
  if (!validArguments(handles, count, timeoutMs)) return kWaitFailed;
  return waitWithLimit(timeoutMs, [&](DWORD ms) {
    return WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, ms);
  });
}

int waitAll(const Handle* handles, int count, int timeoutMs) {
  if (!validArguments(handles, count, timeoutMs)) return kWaitFailed;
  return waitWithLimit(timeoutMs, [&](DWORD ms) {
    return WaitForMultipleObjects(static_cast<DWORD>(count), handles, TRUE, ms);
  });
}

}  // namespace platform::native
