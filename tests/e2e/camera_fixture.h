// End-to-end fixture: a simulated camera on this test's own loopback address, port 23,
// and the library's three functions called as a host calls them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_control.h"
#include "camsim.h"
#include "control/default_session.h"
#include "platform/fault_injection.h"
#include "platform/live_objects.h"
#include "resource_count.h"

inline constexpr const char* kLogin = "root";
inline constexpr const char* kPassword = "s3cret-pw";
inline constexpr int kTimeout = 3000;

class CameraTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    address_ =
        camsim::loopbackAddressFor(std::string(info->test_suite_name()) + "." + info->name());
    objectsBefore_ = platform::liveObjects();
  }
  void TearDown() override {
    platform::faults::clear();
    if (camera::sessionExists(camera::defaultSession())) {
      int wsa = 0;
      _camera_disconnect(&wsa, message_, kTimeout);
    }
    expectObjectsAsBefore();
  }

  static camsim::Scenario healthy() {
    camsim::Scenario scenario;
    scenario.login = kLogin;
    scenario.password = kPassword;
    return scenario;
  }

  camsim::Server& startCamera(camsim::Scenario scenario = healthy()) {
    camera_ = std::make_unique<camsim::Server>(address_, std::move(scenario));
    return *camera_;
  }

  int connect(int timeout = kTimeout, const char* password = kPassword) {
    wsa_ = -12345;
    return _camera_connect(address_.c_str(), CAMERA_TELNET_PORT, &wsa_, message_, kLogin, password,
                           timeout);
  }
  int command(const char* line, int timeout = kTimeout) {
    return _camera_cmd(line, message_, timeout);
  }
  int disconnect(int timeout = kTimeout) {
    wsa_ = -12345;
    return _camera_disconnect(&wsa_, message_, timeout);
  }

  std::string message() const { return message_; }

  // Lines the camera received on its newest connection, once it saw `count` of them.
  std::vector<std::string> linesOnWire(size_t count) {
    camera_->waitForLines(count, std::chrono::seconds(5));
    return camera_->lines();
  }

  // Nothing of a session left in the process: no worker thread, no connection.
  void expectNothingLeft() {
    EXPECT_FALSE(camera::sessionExists(camera::defaultSession()));
    EXPECT_EQ(testsupport::libraryThreadsSettled(0), 0);
    const int sockets = testsupport::socketsTo(address_);
    if (sockets >= 0) {
      EXPECT_EQ(sockets, 0);
    }
    expectObjectsAsBefore();
  }

  // The platform layer holds what it held before the test: every event, mutex, thread and
  // socket a session made was given back (the kinds the backend counts).
  // A detached service thread (the trace's writer) says it has ended just before its thread
  // exits, so the count may settle a moment later; an object left behind never does.
  void expectObjectsAsBefore() const {
    const auto asBefore = [this](const platform::LiveObjects& live) {
      return live.events == objectsBefore_.events && live.mutexes == objectsBefore_.mutexes &&
             live.threads == objectsBefore_.threads && live.sockets == objectsBefore_.sockets;
    };
    platform::LiveObjects now = platform::liveObjects();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!asBefore(now) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      now = platform::liveObjects();
    }
    EXPECT_EQ(now.events, objectsBefore_.events) << "events";
    EXPECT_EQ(now.mutexes, objectsBefore_.mutexes) << "mutexes";
    EXPECT_EQ(now.threads, objectsBefore_.threads) << "threads";
    EXPECT_EQ(now.sockets, objectsBefore_.sockets) << "sockets";
  }

  // After any road: the session ends and a healthy camera is served again.
  void expectRecovery() {
    if (camera::sessionExists(camera::defaultSession())) disconnect();
    expectNothingLeft();
    camera_->setScenario(healthy());
    ASSERT_EQ(connect(), 0) << message();
    ASSERT_EQ(disconnect(), 0) << message();
    expectNothingLeft();
  }

  std::string address_;
  platform::LiveObjects objectsBefore_;
  std::unique_ptr<camsim::Server> camera_;
  char message_[CAMERA_MESSAGE_SIZE] = {};
  int wsa_ = 0;
};

// The simulated camera's fault in a table row: a change to the healthy scenario.
using CameraFault = std::function<void(camsim::Scenario&)>;
inline void noFault(camsim::Scenario&) {}
// From the answer in `phase` on the camera sends nothing / closes the connection.
inline CameraFault silentAt(camsim::Phase phase) {
  return [phase](camsim::Scenario& s) { s.silentAt = phase; };
}
inline CameraFault closeAt(camsim::Phase phase) {
  return [phase](camsim::Scenario& s) { s.closeAt = phase; };
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
