// Handle sessions against several simulated cameras in this process: each camera on a loopback
// address of its own (the test's name and its number), with a name and a password of its own,
// so that an answer tells which camera gave it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camera_sessions.h"
#include "camsim.h"
#include "control/handle_sessions.h"
#include "resource_count.h"

namespace sessions_test {

inline constexpr const char* kLogin = "root";
inline constexpr int kTimeout = 3000;

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A handle that is destroyed when it goes out of scope.
struct Destroy {
  void operator()(camera_session* s) const { camera_session_destroy(s); }
};
using Handle = std::unique_ptr<camera_session, Destroy>;

inline Handle makeHandle() { return Handle(camera_session_create()); }

// One handle session as a host drives it, with its own message buffer.
class Host {
 public:
  Host() : handle_(makeHandle()) {}
  camera_session* handle() const { return handle_.get(); }
  void reset() { handle_.reset(); }

  int connect(const std::string& address, const std::string& password, int timeout = kTimeout) {
    wsa_ = -12345;
    return camera_session_connect(handle_.get(), address.c_str(), CAMERA_TELNET_PORT, &wsa_,
                                  message_, kLogin, password.c_str(), timeout);
  }
  int command(const char* line, int timeout = kTimeout) {
    return camera_session_cmd(handle_.get(), line, message_, timeout);
  }
  int disconnect(int timeout = kTimeout) {
    wsa_ = -12345;
    return camera_session_disconnect(handle_.get(), &wsa_, message_, timeout);
  }
  bool connected() const {
    return handle_ != nullptr && camera::sessionExists(camera::sessionOf(handle_.get()));
  }
  std::string message() const { return message_; }
  int wsa() const { return wsa_; }

 private:
  Handle handle_;
  char message_[CAMERA_MESSAGE_SIZE] = {};
  int wsa_ = 0;
};

class SessionsTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    name_ = std::string(info->test_suite_name()) + "." + info->name();
    handlesBefore_ = camera::liveHandles();
  }

  // Camera `i`: named "cam-i", password "pw-i".
  static std::string cameraName(size_t i) { return "cam-" + std::to_string(i); }
  static std::string password(size_t i) { return "pw-" + std::to_string(i); }
  camsim::Scenario scenario(size_t i) const {
    camsim::Scenario s;
    s.login = kLogin;
    s.password = password(i);
    s.name = cameraName(i);
    return s;
  }
  std::string address(size_t i) const {
    return camsim::loopbackAddressFor(name_ + "." + std::to_string(i));
  }
  camsim::Server& startCamera(size_t i) { return startCamera(i, scenario(i)); }
  camsim::Server& startCamera(size_t i, camsim::Scenario s) {
    if (cameras_.size() <= i) cameras_.resize(i + 1);
    cameras_[i].reset();  // the address is free again before it is bound anew
    cameras_[i] = std::make_unique<camsim::Server>(address(i), std::move(s));
    return *cameras_[i];
  }
  camsim::Server& camera(size_t i) { return *cameras_.at(i); }
  void stopCamera(size_t i) { cameras_.at(i).reset(); }

  // No handle of this test left, no worker, no connection to any of its cameras.
  void expectNothingLeft() {
    EXPECT_EQ(camera::liveHandles(), handlesBefore_);
    EXPECT_EQ(testsupport::libraryThreadsSettled(0), 0);
    for (size_t i = 0; i < cameras_.size(); ++i) {
      const int sockets = testsupport::socketsTo(address(i));
      if (sockets >= 0) {
        EXPECT_EQ(sockets, 0) << "camera " << i;
      }
    }
  }

  std::string name_;
  int handlesBefore_ = 0;
  std::vector<std::unique_ptr<camsim::Server>> cameras_;
};

}  // namespace sessions_test
