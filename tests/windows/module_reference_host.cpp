// Loads thread_guest.dll, whose threads are the library's platform threads, and checks
// that each thread keeps the DLL loaded while it runs and gives its reference back however
// it ends: by itself, ended from outside, or both at once.
// Usage: module_reference_host PATH\TO\thread_guest.dll
#include <cstdio>
#include <iterator>

#include "host_support.h"

namespace {

using StartFn = void* (*)(void*);
using TerminateFn = int (*)(void*, int);
using CloseFn = int (*)(void*);

struct Guest {
  HMODULE library = nullptr;
  StartFn start = nullptr;
  TerminateFn terminate = nullptr;
  CloseFn close = nullptr;
  const void* address() const { return reinterpret_cast<const void*>(start); }
};

int failures = 0;

void expect(bool ok, const char* what) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what);
}

bool load(const char* path, Guest* guest) {
  guest->library = LoadLibraryA(path);
  if (guest->library == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", path, GetLastError());
    return false;
  }
  guest->start = host_support::resolve<StartFn>(guest->library, "guest_start");
  guest->terminate = host_support::resolve<TerminateFn>(guest->library, "guest_terminate");
  guest->close = host_support::resolve<CloseFn>(guest->library, "guest_close");
  return guest->start != nullptr && guest->terminate != nullptr && guest->close != nullptr;
}

DWORD exitCodeOf(HANDLE thread) {
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  return code;
}

// Unloaded by the host while its thread runs: the thread runs on in the DLL, which goes
// when the thread has ended.
void threadOutlivesTheHostsReference(const char* path) {
  Guest guest;
  if (!load(path, &guest)) return expect(false, "load the guest");
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = guest.start(go);
  expect(thread != nullptr, "start a thread");
  expect(FreeLibrary(guest.library) != FALSE, "FreeLibrary");
  expect(host_support::moduleLoaded(guest.address()), "the running thread keeps the DLL loaded");
  Sleep(100);
  SetEvent(go);
  expect(WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0, "the thread ends");
  expect(exitCodeOf(thread) == 5, "the thread ran its procedure to the end");
  expect(host_support::awaitModuleGone(guest.address(), 10000),
         "the DLL goes with the thread's reference");
  CloseHandle(thread);  // the guest is gone: its closeHandle is no longer there to call
  CloseHandle(go);
}

// Ended from outside: the reference it could not give back itself is given back for it,
// and the thread is gone when the call reports success.
void terminatedThreadGivesBackItsReference(const char* path) {
  Guest guest;
  if (!load(path, &guest)) return expect(false, "load the guest");
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = guest.start(never);
  expect(thread != nullptr, "start a thread");
  Sleep(50);
  expect(guest.terminate(thread, 77) == 1, "terminate the thread");
  expect(WaitForSingleObject(thread, 0) == WAIT_OBJECT_0, "the thread is gone on success");
  expect(exitCodeOf(thread) == 77, "the thread ended with the given code");
  expect(guest.close(thread) == 1, "close the thread's handle");
  expect(FreeLibrary(guest.library) != FALSE, "FreeLibrary");
  expect(!host_support::moduleLoaded(guest.address()),
         "no reference of the ended thread keeps the DLL loaded");
  CloseHandle(never);
}

// Ended from outside at every stage of its life: just started, waiting in its procedure,
// leaving it by itself. Its reference is given back exactly once: twice would unload the DLL
// under the host, which still holds its own reference; never would keep the DLL loaded
// after the host let go.
struct Moment {
  bool signal;  // the thread is let go on first
  int pauseMs;  // and given this long (-1: no pause at all)
};
constexpr Moment kMoments[] = {{.signal = false, .pauseMs = -1}, {.signal = false, .pauseMs = 0},
                               {.signal = false, .pauseMs = 5},  {.signal = true, .pauseMs = -1},
                               {.signal = true, .pauseMs = 0},   {.signal = true, .pauseMs = 1}};

void terminationAtEveryStage(const char* path) {
  Guest guest;
  if (!load(path, &guest)) return expect(false, "load the guest");
  int unsuccessful = 0;
  int endedByThemselves = 0;
  int endedFromOutside = 0;
  for (int round = 0; round < 300; ++round) {
    const Moment& moment = kMoments[round % std::size(kMoments)];
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = guest.start(go);
    if (thread == nullptr) {
      ++unsuccessful;
      CloseHandle(go);
      continue;
    }
    if (moment.signal) SetEvent(go);
    if (moment.pauseMs >= 0) Sleep(static_cast<DWORD>(moment.pauseMs));
    if (guest.terminate(thread, 77) != 1 || WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) {
      ++unsuccessful;
    }
    const DWORD code = exitCodeOf(thread);
    if (code == 5) {
      ++endedByThemselves;
    } else if (code == 77) {
      ++endedFromOutside;
    } else {
      ++unsuccessful;
    }
    guest.close(thread);
    CloseHandle(go);
  }
  std::printf("ended by themselves: %d, ended from outside: %d\n", endedByThemselves,
              endedFromOutside);
  expect(unsuccessful == 0, "every thread started, ended and was gone when terminate succeeded");
  expect(host_support::moduleLoaded(guest.address()), "the host's own reference still holds");
  expect(FreeLibrary(guest.library) != FALSE, "FreeLibrary");
  expect(!host_support::moduleLoaded(guest.address()), "no thread left a reference behind");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: module_reference_host PATH\\TO\\thread_guest.dll\n");
    return 2;
  }
  threadOutlivesTheHostsReference(argv[1]);
  terminatedThreadGivesBackItsReference(argv[1]);
  terminationAtEveryStage(argv[1]);
  if (failures == 0) std::printf("module references: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
