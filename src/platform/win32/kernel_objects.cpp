// Events, mutexes, threads and waits: the Win32 kernel objects themselves. Wait outcomes
// are Windows' own numbers (WAIT_OBJECT_0, WAIT_ABANDONED_0, WAIT_TIMEOUT), except
// WAIT_FAILED, which becomes kWaitFailed.
#include "platform/native.h"
#include "platform/win32/deadline.h"
#include "platform/win32/pause_timer.h"
#include "platform/worker_stack.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>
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

// A thread made by createThread. It holds a reference on the module that contains this
// code while it runs, so that a host unloading the library (FreeLibrary) does not unmap the
// code under it; it drops the reference as it ends, with FreeLibraryAndExitThread. A thread
// ended from outside cannot do that, so terminateThread drops it on its behalf.
//
// Outside its procedure a thread is in the system's thread start or exit, where it may hold
// the loader lock: TerminateThread there would leave the lock held and every later thread
// start or exit (and library load) in the process waiting for it. So only a thread in its
// procedure is ended from outside. `phase` says where the thread is and who has the last
// word, the thread or terminateThread, whichever moves it first:
//   kStarting  -> kRunning (the thread enters its procedure) or kCancelled (terminateThread:
//                 the thread leaves at once with the exit code asked for, without running it)
//   kRunning   -> kLeaving (the thread left its procedure and ends itself) or kEnding
//                 (terminateThread ends it; a thread that finds kEnding on leaving its
//                 procedure waits to be ended)
//   kEnding    -> kRunning only when TerminateThread failed.
class ThreadState {
 public:
  enum Phase : int { kStarting, kRunning, kLeaving, kEnding, kCancelled };

  ThreadState(ThreadProc proc, void* arg, HMODULE module, HANDLE resume)
      : proc_(proc), arg_(arg), module_(module), resume_(resume) {}
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  // Shares: one for the registry entry, one for the thread, one per terminateThread at work.
  void addShare() { shares_.fetch_add(1); }
  void dropShare() {
    if (shares_.fetch_sub(1) == 1) delete this;
  }

  // The new thread's whole life.
  [[noreturn]] void run() {
    int phase = kStarting;
    if (!phase_.compare_exchange_strong(phase, kRunning)) leave(cancelCode_.load());
    const int code = proc_(arg_);
    for (;;) {
      phase = kRunning;
      if (phase_.compare_exchange_strong(phase, kLeaving)) leave(code);
      // Being ended from outside; `resume_` is set only if that failed.
      WaitForSingleObject(resume_, INFINITE);
    }
  }

  // What terminateThread has to do after its claim.
  enum class Claim { Terminate, AwaitEnd };
  Claim claim(int exitCode) {
    cancelCode_.store(exitCode);
    int phase = phase_.load();
    for (;;) {
      if (phase == kStarting) {
        if (phase_.compare_exchange_weak(phase, kCancelled)) return Claim::AwaitEnd;
      } else if (phase == kRunning) {
        if (phase_.compare_exchange_weak(phase, kEnding)) return Claim::Terminate;
      } else {
        return Claim::AwaitEnd;  // ending by itself, or being ended by another call
      }
    }
  }
  // After a failed TerminateThread: the thread goes on and ends itself.
  void giveBack() {
    phase_.store(kRunning);
    SetEvent(resume_);
  }
  // After the thread was ended from outside: what it would have dropped itself.
  void releaseForEndedThread() {
    FreeLibrary(module_);
    dropShare();
  }

 private:
  ~ThreadState() { CloseHandle(resume_); }

  [[noreturn]] void leave(int code) {
    const HMODULE module = module_;
    dropShare();  // nothing of this object is used below
    // The int comes back unchanged from GetExitCodeThread.
    FreeLibraryAndExitThread(module, static_cast<DWORD>(code));
  }

  const ThreadProc proc_;
  void* const arg_;
  const HMODULE module_;
  const HANDLE resume_;  // auto-reset; set when an attempt to end the thread failed
  std::atomic<int> phase_{kStarting};
  std::atomic<int> cancelCode_{0};
  std::atomic<int> shares_{2};
};

// Threads made by createThread whose handles are still open. Never destroyed: at process
// exit the system ends the workers first, then runs this library's static destructors,
// which must not touch what a killed thread may have held.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<HANDLE, ThreadState*>> threads;
};
Registry& registry() {
  static Registry& instance = *new Registry;
  return instance;
}

// The thread's state with a share for the caller, or nullptr for a thread not made here.
ThreadState* findThread(HANDLE thread) {
  Registry& r = registry();
  const std::lock_guard lock(r.lock);
  for (const auto& [handle, state] : r.threads) {
    if (handle == thread) {
      state->addShare();
      return state;
    }
  }
  return nullptr;
}

// How long a thread that leaves its procedure, or was ended from outside, is given to be gone.
constexpr DWORD kExitGraceMs = 5000;

// True once `thread` is gone within the grace period; else false with ERROR_TIMEOUT.
bool awaitGone(HANDLE thread) {
  const DWORD result = WaitForSingleObject(thread, kExitGraceMs);
  if (result == WAIT_OBJECT_0) return true;
  if (result == WAIT_TIMEOUT) SetLastError(ERROR_TIMEOUT);
  return false;
}

DWORD WINAPI threadStart(LPVOID parameter) { static_cast<ThreadState*>(parameter)->run(); }

// A reference on the module this code is in: the DLL, or the program it is linked into.
HMODULE referenceThisModule() {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&threadStart)),
                         &module) == FALSE) {
    return nullptr;
  }
  return module;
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
  HANDLE resume = CreateEventA(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr);
  if (resume == nullptr) return nullptr;
  // Taken before the thread exists, so that it is held whenever the thread runs.
  const HMODULE module = referenceThisModule();
  if (module == nullptr) {
    const DWORD error = GetLastError();
    CloseHandle(resume);
    SetLastError(error);
    return nullptr;
  }
  auto* state = new (std::nothrow) ThreadState(proc, arg, module, resume);
  if (state == nullptr) {
    CloseHandle(resume);
    FreeLibrary(module);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Fails without the thread's share and reference, which the thread would have dropped.
  const auto fail = [state, module](DWORD error) -> Handle {
    state->dropShare();
    state->dropShare();
    FreeLibrary(module);
    SetLastError(error);
    return nullptr;
  };
  Registry& r = registry();
  const std::lock_guard lock(r.lock);
  try {
    r.threads.reserve(r.threads.size() + 1);  // the emplace_back below cannot throw
  } catch (const std::bad_alloc&) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  // Suspended until it is registered, so that terminateThread always finds it. The size is
  // the stack's reservation; the system commits its pages as the thread reaches them.
  HANDLE thread = CreateThread(nullptr, kWorkerStackBytes, &threadStart, state,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail(GetLastError());
  r.threads.emplace_back(thread, state);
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

// TerminateThread only starts the end of a thread; success is reported once it is gone, so
// that nothing the thread uses is freed while it may still run.
bool terminateThread(Handle thread, int exitCode) {
  ThreadState* state = findThread(thread);
  if (state == nullptr) {
    return TerminateThread(thread, static_cast<DWORD>(exitCode)) != FALSE && awaitGone(thread);
  }
  bool gone = false;
  if (state->claim(exitCode) == ThreadState::Claim::AwaitEnd) {
    // Ending by itself: gone once its handle is signalled, its reference dropped by itself.
    gone = awaitGone(thread);
  } else if (TerminateThread(thread, static_cast<DWORD>(exitCode)) == FALSE) {
    const DWORD error = GetLastError();
    state->giveBack();
    SetLastError(error);
  } else {
    gone = awaitGone(thread);
    // A thread still not gone may yet run this module's code: its reference stays held,
    // which keeps the library loaded for the rest of the process rather than unmap it
    // under the thread.
    if (gone) state->releaseForEndedThread();
  }
  const DWORD error = GetLastError();
  state->dropShare();
  if (!gone) SetLastError(error);
  return gone;
}

bool closeHandle(Handle handle) {
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  ThreadState* state = nullptr;
  {
    Registry& r = registry();
    const std::lock_guard lock(r.lock);
    const auto found = std::find_if(r.threads.begin(), r.threads.end(),
                                    [handle](const auto& entry) { return entry.first == handle; });
    if (found != r.threads.end()) {
      state = found->second;
      r.threads.erase(found);
    }
  }
  if (state != nullptr) state->dropShare();
  return CloseHandle(handle) != FALSE;
}

int waitOne(Handle handle, int timeoutMs) {
  if (timeoutMs < kInfinite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kWaitFailed;
  }
  return waitWithLimit(timeoutMs, [&](DWORD ms) { return WaitForSingleObject(handle, ms); });
}

int waitOneMicros(Handle handle, int64_t timeoutUs) {
  if (timeoutUs < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kWaitFailed;
  }
  const int64_t deadline =
      win32::ticksNow() + win32::convertUp(timeoutUs, 1000000, win32::ticksPerSecond());
  // The object and a timer for the deadline: WaitForSingleObject's limit ends at a tick of the
  // system timer, up to 15.6 ms late.
  const win32::PauseTimer timer;
  for (int64_t left = win32::hundredNsUntil(deadline); left > 0;
       left = win32::hundredNsUntil(deadline)) {
    if (!timer.arm(left)) {
      const DWORD result = WaitForSingleObject(handle, win32::msUntil(deadline));
      if (result != WAIT_TIMEOUT) return toResult(result);
      continue;
    }
    const HANDLE both[] = {handle, timer.handle()};
    const DWORD result = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (result != WAIT_OBJECT_0 + 1) return toResult(result);
    // The timer fired: the clock says whether the deadline has passed.
  }
  const DWORD result = WaitForSingleObject(handle, 0);
  return toResult(result);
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

// The kernel keeps the count of its objects: LiveObjects leaves them unknown here.
void countKernelObjects(LiveObjects* /*live*/) {}

}  // namespace platform::native
