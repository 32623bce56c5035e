// camera_session.hpp: C++ hosts' face of camera_sessions.h (C++11 and later, header only).
//
//   camera_sessions::Session camera;                 // a session of its own
//   camera_sessions::Result r = camera.connect("10.0.0.9", "root", password, 5000);
//   if (r.code != CAMERA_OK) ... r.text ...
//   r = camera.command("status", 5000);              // r.code: the camera's result, r.text
//   camera.disconnect(5000);                         // or leave it to the destructor
//
// A Session owns its handle: it can be moved, not copied, and its destructor ends the session
// (camera_session_destroy: politely, then by force). A moved-from Session has no handle; its
// calls answer CAMERA_ERR_ARG_INVALID as the library does for a NULL handle. The class never
// throws, except std::bad_alloc from the constructor when no session can be made and from the
// std::string of a result.
#ifndef CAMERA_SESSION_HPP
#define CAMERA_SESSION_HPP

#if !defined(__cplusplus) || \
    (__cplusplus < 201103L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#  error "camera_session.hpp needs C++11 or later; C and C++98 hosts use camera_sessions.h"
#else

#  include <cstring>
#  include <new>
#  include <string>

#  include "camera_sessions.h"

namespace camera_sessions {

// What a call returned: its result code (CAMERA_OK, a negative CAMERA_ERR_* code, or for a
// command the camera's result number), the text the library wrote, and for connect and
// disconnect the network stack's status.
struct Result {
  camera_result_t code;
  std::string text;
  int wsaStatus;
};

class Session {
 public:
  Session() : handle_(camera_session_create()) {
    if (handle_ == nullptr) throw std::bad_alloc();
  }
  ~Session() { camera_session_destroy(handle_); }

  Session(Session&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Session& operator=(Session&& other) noexcept {
    if (this != &other) {
      camera_session_destroy(handle_);
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // camera_session_connect: targetIp, login and password as the C call takes them.
  Result connect(const std::string& targetIp, const std::string& login, const std::string& password,
                 int timeout, int telnetPort = CAMERA_TELNET_PORT) {
    Result result = begin();
    result.code = camera_session_connect(handle_, targetIp.c_str(), telnetPort, &result.wsaStatus,
                                         &result.text[0], login.c_str(), password.c_str(), timeout);
    end(result);
    return result;
  }

  // camera_session_cmd.
  Result command(const std::string& line, int timeout) {
    Result result = begin();
    result.code = camera_session_cmd(handle_, line.c_str(), &result.text[0], timeout);
    end(result);
    return result;
  }

  // camera_session_disconnect; the session may connect again afterwards.
  Result disconnect(int timeout) {
    Result result = begin();
    result.code = camera_session_disconnect(handle_, &result.wsaStatus, &result.text[0], timeout);
    end(result);
    return result;
  }

  // The C handle, for calls of camera_sessions.h; nullptr once moved from. Still owned here.
  camera_session* handle() const noexcept { return handle_; }

 private:
  // A result whose text is the message buffer the library writes into.
  static Result begin() {
    Result result;
    result.code = CAMERA_OK;
    result.text.assign(CAMERA_MESSAGE_SIZE, '\0');
    result.wsaStatus = 0;
    return result;
  }
  static void end(Result& result) { result.text.resize(std::strlen(result.text.c_str())); }

  camera_session* handle_;
};

}  // namespace camera_sessions

#endif  // C++11
#endif  // CAMERA_SESSION_HPP
