#include "camera_link.h"

#include "camera_control.h"
#include "camera_sessions.h"

namespace camctl {

namespace {

class ExportsLink final : public CameraLink {
 public:
  int connect(const char* host, int* wsaStatus, char* message, const char* login,
              const char* password, int timeout) override {
    return _camera_connect(host, CAMERA_TELNET_PORT, wsaStatus, message, login, password, timeout);
  }
  int command(const char* line, char* message, int timeout) override {
    return _camera_cmd(line, message, timeout);
  }
  int disconnect(int* wsaStatus, char* message, int timeout) override {
    return _camera_disconnect(wsaStatus, message, timeout);
  }
};

class SessionLink final : public CameraLink {
 public:
  explicit SessionLink(camera_session* session) : session_(session) {}
  ~SessionLink() override { camera_session_destroy(session_); }
  SessionLink(const SessionLink&) = delete;
  SessionLink& operator=(const SessionLink&) = delete;

  int connect(const char* host, int* wsaStatus, char* message, const char* login,
              const char* password, int timeout) override {
    return camera_session_connect(session_, host, CAMERA_TELNET_PORT, wsaStatus, message, login,
                                  password, timeout);
  }
  int command(const char* line, char* message, int timeout) override {
    return camera_session_cmd(session_, line, message, timeout);
  }
  int disconnect(int* wsaStatus, char* message, int timeout) override {
    return camera_session_disconnect(session_, wsaStatus, message, timeout);
  }

 private:
  camera_session* session_;
};

}  // namespace

std::unique_ptr<CameraLink> exportsLink() { return std::make_unique<ExportsLink>(); }

std::unique_ptr<CameraLink> sessionLink() {
  camera_session* session = camera_session_create();
  if (session == nullptr) return nullptr;
  return std::make_unique<SessionLink>(session);
}

}  // namespace camctl
