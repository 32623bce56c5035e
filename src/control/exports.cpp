// The three exported functions: nothing is thrown across this boundary, and calls from
// several host threads take turns. They work on the library's default session.
#include "camera_control.h"
#include "control/call_gate.h"
#include "control/default_session.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/session.h"
#include "platform/immortal.h"
#include "trace/session_trace.h"

#include <cstdint>
#include <initializer_list>

namespace {

constexpr int kInternalFailure = CAMERA_ERR_GENERIC;

// One exported call in the session trace: its arguments as it starts, its result as it ends.
// A call that leaves no session ends the trace.
class TracedCall {
 public:
  TracedCall(const camera::Session& session, const char* function)
      : session_(session),
        trace_(trace::active()),
        function_(function),
        started_(trace_ != nullptr ? trace::SessionTrace::now() : 0) {}

  void arguments(std::initializer_list<trace::Argument> list) const {
    if (trace_ != nullptr) trace_->call(function_, list);
  }
  int end(int code) const {
    if (trace_ != nullptr) trace_->result(function_, code, started_);
    if (!camera::sessionExists(session_)) trace::closeSessionTrace();
    return code;
  }
  bool on() const { return trace_ != nullptr; }

 private:
  const camera::Session& session_;
  trace::SessionTrace* trace_;
  const char* function_;
  int64_t started_;
};

camera_result_t internalFailure(char* message) {
  camera::writeError(message, kInternalFailure,
                     "ORVEL_ERROR_GENERIC; Internal failure, please retry.");
  return kInternalFailure;
}

// The default session: made when the library is loaded, so that no fork() can come while it
// is being made, and never destroyed.
platform::Immortal<camera::Session> gDefaultSession;

}  // namespace

namespace camera {

Session& defaultSession() { return gDefaultSession.get(); }

}  // namespace camera

extern "C" {

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL
_camera_connect(const char* targetIp, int telnetPort, int* wsaStatus, char* message,
                const char* login, const char* password, int timeout) noexcept {
  try {
    camera::Session& session = camera::defaultSession();
    const camera::CallTurn turn(session.gate, timeout);
    if (!turn) return camera::callInProgress(message);
    if (camera::sessionInherited(session)) return camera::leaveInheritedSession(session, message);
    if (session.state.cameraReady.load() != 1) trace::openSessionTrace();
    const TracedCall traced(session, "_camera_connect");
    if (traced.on()) {
      traced.arguments(
          {trace::Argument::text("ip", targetIp), trace::Argument::number("port", telnetPort),
           trace::Argument::pointer("wsaStatus", wsaStatus),
           trace::Argument::pointer("message", message), trace::Argument::text("login", login),
           trace::Argument::hidden("password"), trace::Argument::number("timeout", timeout)});
    }
    return traced.end(camera::cameraConnect(session, targetIp, telnetPort, wsaStatus, message,
                                            login, password, timeout));
  } catch (...) {
    return internalFailure(message);
  }
}

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL _camera_cmd(const char* command,
                                                                   char* message,
                                                                   int timeout) noexcept {
  try {
    camera::Session& session = camera::defaultSession();
    const camera::CallTurn turn(session.gate, timeout);
    if (!turn) return camera::callInProgress(message);
    if (camera::sessionInherited(session)) return camera::leaveInheritedSession(session, message);
    const TracedCall traced(session, "_camera_cmd");
    if (traced.on()) {
      traced.arguments({trace::Argument::text("command", command),
                        trace::Argument::pointer("message", message),
                        trace::Argument::number("timeout", timeout)});
    }
    return traced.end(camera::cameraCommand(session, command, message, timeout));
  } catch (...) {
    return internalFailure(message);
  }
}

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL _camera_disconnect(int* wsaStatus,
                                                                          char* message,
                                                                          int timeout) noexcept {
  try {
    camera::Session& session = camera::defaultSession();
    const camera::CallTurn turn(session.gate, timeout);
    if (!turn) return camera::callInProgress(message);
    if (camera::sessionInherited(session)) return camera::leaveInheritedSession(session, message);
    const TracedCall traced(session, "_camera_disconnect");
    if (traced.on()) {
      traced.arguments({trace::Argument::pointer("wsaStatus", wsaStatus),
                        trace::Argument::pointer("message", message),
                        trace::Argument::number("timeout", timeout)});
    }
    return traced.end(camera::cameraDisconnect(session, wsaStatus, message, timeout));
  } catch (...) {
    return internalFailure(message);
  }
}

}  // extern "C"
