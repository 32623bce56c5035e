// The three exported functions of camera_control. They work on the library's default session,
// through the calls both libraries make (control/calls.h): nothing is thrown across this
// boundary, and calls from several host threads take turns.
#include "camera_control.h"
#include "control/calls.h"
#include "control/default_session.h"
#include "control/session.h"
#include "platform/immortal.h"

namespace {

// The default session: made when the library is loaded, so that no fork() can come while it
// is being made, and never destroyed. Its name in the trace is s0.
struct DefaultSession : camera::Session {
  DefaultSession() : camera::Session(trace::Source::DefaultSession{}) {}
};
platform::Immortal<DefaultSession> gDefaultSession;

}  // namespace

namespace camera {

Session& defaultSession() { return gDefaultSession.get(); }

}  // namespace camera

extern "C" {

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL
_camera_connect(const char* targetIp, int telnetPort, int* wsaStatus, char* message,
                const char* login, const char* password, int timeout) noexcept {
  return camera::connectCall(camera::defaultSession(), "_camera_connect", targetIp, telnetPort,
                             wsaStatus, message, login, password, timeout);
}

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL _camera_cmd(const char* command,
                                                                   char* message,
                                                                   int timeout) noexcept {
  return camera::commandCall(camera::defaultSession(), "_camera_cmd", command, message, timeout);
}

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL _camera_disconnect(int* wsaStatus,
                                                                          char* message,
                                                                          int timeout) noexcept {
  return camera::disconnectCall(camera::defaultSession(), "_camera_disconnect", wsaStatus, message,
                                timeout);
}

}  // extern "C"
