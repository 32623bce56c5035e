// A DLL that runs the library's platform threads, so that a host can check how they hold
// and give back their reference on the DLL: the camera library itself exports only its
// three functions.
#include <windows.h>

#include "platform/platform.h"

namespace {

// Waits for the host's event; 5 when it came.
int waitForHost(void* event) { return platform::waitOne(event, platform::kInfinite) == 0 ? 5 : 6; }

}  // namespace

extern "C" {

// A platform thread that runs in this DLL until `event` (the host's) is signalled.
__declspec(dllexport) void* guest_start(void* event) {
  return platform::createThread(&waitForHost, event);
}

__declspec(dllexport) int guest_terminate(void* thread, int exitCode) {
  return platform::terminateThread(thread, exitCode) ? 1 : 0;
}

__declspec(dllexport) int guest_close(void* handle) {
  return platform::closeHandle(handle) ? 1 : 0;
}
}
