// The three exported functions: nothing is thrown across this boundary, and calls from
// several host threads take turns.
#include "camera_control.h"
#include "control/call_gate.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/session_state.h"
#include "trace/session_trace.h"

namespace {

constexpr int kInternalFailure = CAMERA_ERR_GENERIC;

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
    if (camera::gSession.cameraReady.load() != 1) trace::openSessionTrace();
    trace::SessionTrace* t = trace::active();
    const int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
    if (t != nullptr)
      t->call("_camera_connect",
              {trace::Argument::text("ip", targetIp), trace::Argument::number("port", telnetPort),
               trace::Argument::pointer("wsaStatus", wsaStatus),
               trace::Argument::pointer("message", message), trace::Argument::text("login", login),
               trace::Argument::hidden("password"), trace::Argument::number("timeout", timeout)});
    const int code =
        camera::cameraConnect(targetIp, telnetPort, wsaStatus, message, login, password, timeout);
    if (t != nullptr) t->result("_camera_connect", code, started);
    if (!camera::sessionExists()) trace::closeSessionTrace();
    return code;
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
    trace::SessionTrace* t = trace::active();
    const int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
    if (t != nullptr)
      t->call("_camera_cmd", {trace::Argument::text("command", command),
                              trace::Argument::pointer("message", message),
                              trace::Argument::number("timeout", timeout)});
    const int code = camera::cameraCommand(command, message, timeout);
    if (t != nullptr) t->result("_camera_cmd", code, started);
    if (!camera::sessionExists()) trace::closeSessionTrace();
    return code;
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
    trace::SessionTrace* t = trace::active();
    const int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
    if (t != nullptr)
      t->call("_camera_disconnect", {trace::Argument::pointer("wsaStatus", wsaStatus),
                                     trace::Argument::pointer("message", message),
                                     trace::Argument::number("timeout", timeout)});
    const int code = camera::cameraDisconnect(wsaStatus, message, timeout);
    if (t != nullptr) t->result("_camera_disconnect", code, started);
    if (!camera::sessionExists()) trace::closeSessionTrace();
    return code;
  } catch (...) {
    return internalFailure(message);
  }
}

}  // extern "C"
