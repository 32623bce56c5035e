// The functions of camera_sessions: each handle is a session of its own, worked on through
// the calls both libraries make (control/calls.h), so that every call answers as its
// camera_control counterpart does for the default session.
#include <memory>
#include <mutex>
#include <new>

#include "camera_sessions.h"
#include "control/calls.h"
#include "control/handle_sessions.h"
#include "control/messages.h"
#include "control/session.h"
#include "platform/immortal.h"
#include "platform/platform.h"

struct camera_session {
  camera::Session session;
  // The registry's list.
  camera_session* previous = nullptr;
  camera_session* next = nullptr;
};

namespace {

// Every handle that exists, in a list through the handles, under its own lock. Built in
// static storage on first use and never destroyed: a process may end with sessions open, and
// their workers run on until it is gone. The list keeps them reachable from static storage,
// so that a leak checker at exit does not count a session the host still had open as lost.
struct Registry {
  std::mutex lock;
  camera_session* head = nullptr;
  int count = 0;
};

Registry& registry() {
  static platform::Immortal<Registry> storage;
  return storage.get();
}

void add(camera_session* handle) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.lock);
  handle->next = r.head;
  if (r.head != nullptr) r.head->previous = handle;
  r.head = handle;
  ++r.count;
}

void remove(camera_session* handle) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.lock);
  if (handle->previous != nullptr) {
    handle->previous->next = handle->next;
  } else {
    r.head = handle->next;
  }
  if (handle->next != nullptr) handle->next->previous = handle->previous;
  --r.count;
}

// fork(): the lock is held around it, so that the child finds it free; the child's handles are
// the parent's (each forgets its session at its first call, as the default session does).
void lockForFork() { registry().lock.lock(); }
void unlockInParent() { registry().lock.unlock(); }
void renewInChild() { new (&registry().lock) std::mutex; }
// Registered when the library is loaded, with the registry made then, so that no fork() can
// come while either is being made.
[[maybe_unused]] const bool gRegistryForkHandlers =
    (registry(), platform::atFork(lockForFork, unlockInParent, renewInChild));

int noSession(char* message) {
  return camera::writeError(message, camera::Outcome::NoSuchSessionHandle);
}

}  // namespace

namespace camera {

Session& sessionOf(camera_session* handle) { return handle->session; }

int liveHandles() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.lock);
  return r.count;
}

}  // namespace camera

extern "C" {

CAMERA_SESSIONS_API camera_session* CAMERA_CONTROL_CALL camera_session_create(void) noexcept {
  try {
    std::unique_ptr<camera_session> handle(new (std::nothrow) camera_session);
    if (handle == nullptr) return nullptr;
    add(handle.get());
    return handle.release();
  } catch (...) {
    return nullptr;  // a lock the system could not give
  }
}

CAMERA_SESSIONS_API camera_result_t CAMERA_CONTROL_CALL camera_session_connect(
    camera_session* s, const char* targetIp, int telnetPort, int* wsaStatus, char* message,
    const char* login, const char* password, int timeout) noexcept {
  if (s == nullptr) return noSession(message);
  return camera::connectCall(s->session, "camera_session_connect", targetIp, telnetPort, wsaStatus,
                             message, login, password, timeout);
}

CAMERA_SESSIONS_API camera_result_t CAMERA_CONTROL_CALL camera_session_cmd(camera_session* s,
                                                                           const char* command,
                                                                           char* message,
                                                                           int timeout) noexcept {
  if (s == nullptr) return noSession(message);
  return camera::commandCall(s->session, "camera_session_cmd", command, message, timeout);
}

CAMERA_SESSIONS_API camera_result_t CAMERA_CONTROL_CALL
camera_session_disconnect(camera_session* s, int* wsaStatus, char* message, int timeout) noexcept {
  if (s == nullptr) return noSession(message);
  return camera::disconnectCall(s->session, "camera_session_disconnect", wsaStatus, message,
                                timeout);
}

CAMERA_SESSIONS_API void CAMERA_CONTROL_CALL camera_session_destroy(camera_session* s) noexcept {
  if (s == nullptr) return;
  // A session whose worker could not be ended keeps its memory (and its place in the list):
  // the worker still uses it.
  if (!camera::endSession(s->session, "camera_session_destroy")) return;
  try {
    remove(s);
  } catch (...) {
    return;  // still listed: the memory stays with the list
  }
  delete s;
}

}  // extern "C"
