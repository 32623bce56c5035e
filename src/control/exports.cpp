// The three exported functions: nothing is thrown across this boundary, and calls from
// several host threads take turns.
#include "camera_control.h"
#include "control/call_gate.h"
#include "control/messages.h"
#include "control/operations.h"

namespace {

constexpr int kInternalFailure = CAMERA_ERR_GENERIC;

camera_result_t internalFailure(char* message) {
  camera::writeError(message, kInternalFailure,
                     "ORVEL_ERROR_GENERIC; Internal failure, please retry.");
  return kInternalFailure;
}

}  // namespace

extern "C" {

CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL _camera_connect(
    const char* targetIp, int telnetPort, int* wsaStatus, char* message, const char* login,
    const char* password, int timeout) noexcept {
  try {
    const camera::CallTurn turn(timeout);
    if (!turn) return camera::callInProgress(message);
    return camera::cameraConnect(targetIp, telnetPort, wsaStatus, message, login, password,
                                 timeout);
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
    return camera::cameraCommand(command, message, timeout);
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
    return camera::cameraDisconnect(wsaStatus, message, timeout);
  } catch (...) {
    return internalFailure(message);
  }
}

}  // extern "C"
