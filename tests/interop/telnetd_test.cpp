// The library against a telnet server nobody here wrote: Debian's inetutils telnetd with
// its own option negotiation (authentication, encryption, terminal speed, X display,
// environment, terminal type), a pty that echoes typed characters, a real login
// dialogue and a real interactive shell.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_control.h"
#include "camsim.h"
#include "control/session_state.h"
#include "resource_count.h"
#include "telnetd_service.h"

namespace {

using Lines = std::vector<std::string>;
constexpr const char* kLogin = "root";
constexpr int kTimeout = 5000;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class TelnetdInterop : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = interop::missingTools();
    if (!missing.empty()) GTEST_SKIP() << "telnet interop needs telnetd and socat: " << missing;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    address_ = camsim::loopbackAddressFor(std::string("interop.") + info->test_suite_name() + "." +
                                          info->name());
    try {
      service_ = std::make_unique<interop::TelnetdService>(address_, kLogin);
    } catch (const std::exception& error) {
      FAIL() << error.what();
    }
  }
  void TearDown() override {
    if (camera::sessionExists()) {
      int wsa = 0;
      _camera_disconnect(&wsa, message_, kTimeout);
    }
    service_.reset();
  }

  int connect(const std::string& password) {
    wsa_ = -12345;
    return _camera_connect(address_.c_str(), CAMERA_TELNET_PORT, &wsa_, message_, kLogin,
                           password.c_str(), kTimeout);
  }
  int command(const char* line) { return _camera_cmd(line, message_, kTimeout); }
  int disconnect() {
    wsa_ = -12345;
    return _camera_disconnect(&wsa_, message_, kTimeout);
  }
  std::string message() const { return message_; }
  std::string diagnostics() { return "\nsocat: " + service_->log(); }

  void expectNothingLeft() {
    EXPECT_FALSE(camera::sessionExists());
    EXPECT_EQ(testsupport::libraryThreadsSettled(0), 0);
    EXPECT_EQ(testsupport::socketsTo(address_), 0);
  }
  // Every login program started so far has ended (telnetd saw the session close).
  void expectLoginsEnded() {
    for (pid_t login : service_->logins()) {
      EXPECT_TRUE(interop::TelnetdService::waitForExit(login, std::chrono::seconds(5)))
          << "login program " << login << " still runs";
    }
  }

  std::string address_;
  std::unique_ptr<interop::TelnetdService> service_;
  char message_[CAMERA_MESSAGE_SIZE] = {};
  int wsa_ = 0;
};

TEST_F(TelnetdInterop, WholeSessionThroughLoginShellAndApp) {
  ASSERT_EQ(connect(service_->password()), 0) << message() << diagnostics();
  EXPECT_EQ(wsa_, 0);
  const std::string dialogue = message();
  // telnetd's host line names the pty it allocated.
  for (const char* part :
       {"(pts/", "login: ", "root\r\n", "Password: ", "Welcome to the interop camera", "~ # ",
        "app_main\r\n", "app_main 2.4 (interop stand-in)"}) {
    EXPECT_TRUE(contains(dialogue, part)) << part << " in:\n" << dialogue;
  }
  EXPECT_TRUE(endsWith(dialogue, "sensor: ready\r\nOK> ")) << dialogue;
  EXPECT_FALSE(contains(dialogue, service_->password())) << "the password is not echoed";
  EXPECT_FALSE(contains(dialogue, "\xff")) << "no telnet command in the text";

  struct Case {
    const char* line;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {.line = "status",
       .result = 0,
       .text = "state: idle\r\ntemperature: 41 C\r\nframes: 0\r\nOK> "},
      {.line = "err 12", .result = 12, .text = "Error 12: stand-in error\r\nOK> "},
      {.line = "warn 3", .result = 3, .text = "Warning 3: stand-in warning\r\nOK> "},
      {.line = "version", .result = 0, .text = "app_main 2.4\r\nOK> "},
      {.line = "err 7", .result = 7, .text = "Error 7: stand-in error\r\nOK> "},
      {.line = "no such thing", .result = 1, .text = "Error 1: unknown command\r\nOK> "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command(c.line), c.result) << c.line << ": " << message();
    // The pty echoes the line, then app_main answers with the next prompt.
    EXPECT_EQ(message(), std::string(c.line) + "\r\n" + c.text) << c.line;
  }

  ASSERT_EQ(disconnect(), 0) << message() << diagnostics();
  EXPECT_EQ(wsa_, 0);
  EXPECT_TRUE(contains(message(), "app_main: bye\r\n")) << message();
  EXPECT_TRUE(endsWith(message(), "~ # ")) << message();
  expectNothingLeft();
  expectLoginsEnded();  // the shell took "exit"
  EXPECT_EQ(service_->events(), (Lines{"ok root"}));
}

TEST_F(TelnetdInterop, WrongPasswordIsTriedTwiceThenRefused) {
  ASSERT_EQ(connect("not-the-password"), CAMERA_ERR_ARG_INVALID) << message() << diagnostics();
  EXPECT_TRUE(contains(message(), "Camera login failure, please double check login info."))
      << message();
  expectNothingLeft();
  EXPECT_EQ(service_->events(), (Lines{"refused root", "refused root"}));
  expectLoginsEnded();
}

TEST_F(TelnetdInterop, QuitCommandEndsTheSessionAndTheNextOneLogsInAgain) {
  ASSERT_EQ(connect(service_->password()), 0) << message() << diagnostics();
  EXPECT_EQ(command("rc bye"), 0) << message();
  EXPECT_TRUE(contains(message(), "Camera firmware quitted at command: rc bye")) << message();
  expectNothingLeft();
  expectLoginsEnded();  // telnetd hung up the pty when the library closed the connection

  // A second telnetd process negotiates afresh; the library's telnet state carries over.
  ASSERT_EQ(connect(service_->password()), 0) << message() << diagnostics();
  EXPECT_EQ(command("status"), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(wsa_, 0);
  expectNothingLeft();
  expectLoginsEnded();
  EXPECT_EQ(service_->events(), (Lines{"ok root", "ok root"}));
}

}  // namespace
