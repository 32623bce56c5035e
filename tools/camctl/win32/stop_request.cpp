#include "stop_request.h"

#include <windows.h>

#include <atomic>

namespace camctl::stop {

namespace {

std::atomic<bool> gRequested{false};
HANDLE gEvent = nullptr;

// Runs on a thread the system starts for the console event.
BOOL WINAPI onConsoleEvent(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;  // close, logoff: default
  gRequested.store(true);
  SetEvent(gEvent);
  onRequestTaken();
  return TRUE;
}

}  // namespace

void install() {
  gEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool requested() { return gRequested.load(); }

int exitStatus() { return 130; }

void* event() { return gEvent; }

}  // namespace camctl::stop
