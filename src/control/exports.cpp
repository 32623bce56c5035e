// The three exported functions: nothing is thrown across this boundary, and calls from
// several host threads take turns.
#include "camera_control.h"
#include "control/call_gate.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/session_state.h"
#include "trace/session_trace.h"

#include <cstdint>
#include <initializer_list>

namespace {

constexpr int kInternalFailure = CAMERA_ERR_GENERIC;

// One exported call in the session trace: its arguments as it starts, its result as it ends.
// A call that leaves no session ends the trace.
class TracedCall {
 public:
  explicit TracedCall(const char* function)
      : trace_(trace::active()),
        function_(function),
        started_(trace_ != nullptr ? trace::SessionTrace::now() : 0) {}

  void arguments(std::initializer_list<trace::Argument> list) const {
    if (trace_ != nullptr) trace_->call(function_, list);
  }
  int end(int code) const {
    if (trace_ != nullptr) trace_->result(function_, code, started_);
    if (!camera::sessionExists()) trace::closeSessionTrace();
    return code;
  }
  bool on() const { return trace_ != nullptr; }

 private:
  trace::SessionTrace* trace_;
  const char* function_;
  int64_t started_;
};

camera_result_t internalFailure(char* message) {
  camera::writeError(message, kInternalFailure,
                     "ORVEL_ERROR_GENERIC; Internal failure, please retry.");
  return kInternalFailure;
}

}  // namespace

extern "C" {

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL
_camera_connect(const char* targetIp, int telnetPort, int* wsaStatus, char* message,
                const char* login, const char* password, int timeout) noexcept {
  try {
    const camera::CallTurn turn(timeout);
    if (!turn) return camera::callInProgress(message);
    if (camera::sessionInherited()) return camera::leaveInheritedSession(message);
    if (camera::gSession.cameraReady.load() != 1) trace::openSessionTrace();
    const TracedCall traced("_camera_connect");
    if (traced.on()) {
      traced.arguments(
          {trace::Argument::text("ip", targetIp), trace::Argument::number("port", telnetPort),
           trace::Argument::pointer("wsaStatus", wsaStatus),
           trace::Argument::pointer("message", message), trace::Argument::text("login", login),
           trace::Argument::hidden("password"), trace::Argument::number("timeout", timeout)});
    }
    return traced.end(
        camera::cameraConnect(targetIp, telnetPort, wsaStatus, message, login, password, timeout));
  } catch (...) {
    return internalFailure(message);
  }
}

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL _camera_cmd(const char* command,
                                                                   char* message,
                                                                   int timeout) noexcept {
  try {
    const camera::CallTurn turn(timeout);
    if (!turn) return camera::callInProgress(message);
    if (camera::sessionInherited()) return camera::leaveInheritedSession(message);
    const TracedCall traced("_camera_cmd");
    if (traced.on()) {
      traced.arguments({trace::Argument::text("command", command),
                        trace::Argument::pointer("message", message),
                        trace::Argument::number("timeout", timeout)});
    }
    return traced.end(camera::cameraCommand(command, message, timeout));
  } catch (...) {
    return internalFailure(message);
  }
}

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL _camera_disconnect(int* wsaStatus,
                                                                          char* message,
                                                                          int timeout) noexcept {
  try {
    const camera::CallTurn turn(timeout);
    if (!turn) return camera::callInProgress(message);
    if (camera::sessionInherited()) return camera::leaveInheritedSession(message);
    const TracedCall traced("_camera_disconnect");
    if (traced.on()) {
      traced.arguments({trace::Argument::pointer("wsaStatus", wsaStatus),
                        trace::Argument::pointer("message", message),
                        trace::Argument::number("timeout", timeout)});
    }
    return traced.end(camera::cameraDisconnect(wsaStatus, message, timeout));
  } catch (...) {
    return internalFailure(message);
  }
}

}  // extern "C"
