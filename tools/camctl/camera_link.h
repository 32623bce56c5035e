// The three calls camctl makes for one camera: through the exports of camera_control (the
// process's one default session) or through a session handle of camera_sessions, which
// lets several cameras run in one process at once. Each call is the library's own, with
// its arguments, result and message buffer.
#pragma once

#include <memory>

namespace camctl {

class CameraLink {
 public:
  virtual ~CameraLink() = default;
  virtual int connect(const char* host, int* wsaStatus, char* message, const char* login,
                      const char* password, int timeout) = 0;
  virtual int command(const char* line, char* message, int timeout) = 0;
  virtual int disconnect(int* wsaStatus, char* message, int timeout) = 0;
};

// _camera_connect, _camera_cmd, _camera_disconnect.
std::unique_ptr<CameraLink> exportsLink();

// A session of its own (camera_session_create); destroying the link destroys the session.
// Null when the library cannot make one (out of memory or of the system's objects).
std::unique_ptr<CameraLink> sessionLink();

}  // namespace camctl
