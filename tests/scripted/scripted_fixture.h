// End-to-end tests against a scripted camera on this test's own loopback address.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "scripted_camera.h"

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class ScriptedTest : public CameraTest {
 protected:
  void TearDown() override {
    CameraTest::TearDown();
    if (scripted_ != nullptr) {
      EXPECT_EQ(scripted_->failures(), Lines{}) << "the camera's script";
    }
  }

  scripted::Camera& play(std::vector<scripted::Script> scripts, scripted::Options options = {}) {
    scripted_ = std::make_unique<scripted::Camera>(address_, std::move(scripts), options);
    return *scripted_;
  }

  // The usual start: login, app_main and its first prompt.
  static scripted::Script loggedIn() {
    scripted::Script script;
    script.login(kLogin, kPassword);
    return script;
  }

  // The usual end: "bye", the shell prompt, "exit" and the close.
  static scripted::Script& politeEnd(scripted::Script& script) {
    return script.expect("bye")
        .send("bye\r\napp_main: bye\r\n~ # ")
        .expect("exit")
        .expect("")
        .send("logout\r\n")
        .close();
  }

  // Milliseconds a call took.
  template <typename Call>
  static long long timed(Call call) {
    const auto started = Clock::now();
    call();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
  }

  std::unique_ptr<scripted::Camera> scripted_;
};
