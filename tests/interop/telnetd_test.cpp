// The library against telnet servers nobody here wrote, each with a pty that echoes typed
// characters, a real login dialogue and a real interactive shell: Debian's inetutils telnetd
// with its own option negotiation (authentication, encryption, terminal speed, X display,
// environment, terminal type) and /bin/sh, and busybox telnetd with busybox ash, the stack
// embedded cameras run, whose line editor asks the terminal for the cursor position
// (ESC [ 6 n) right after each prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_control.h"
#include "camsim.h"
#include "control/default_session.h"
#include "interop_answers.h"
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

struct Stack {
  const char* name;  // serve.sh's name for it, and the row's
  // What telnetd prints before the login dialogue.
  const char* banner;
  // What the shell sends right after its prompt "~ # ".
  const char* afterPrompt;
};

// gtest names the row by its stack instead of printing the struct's bytes.
void PrintTo(const Stack& stack, std::ostream* out) { *out << stack.name; }

const Stack kStacks[] = {
    // telnetd's host line names the pty it allocated.
    {.name = "inetutils", .banner = "(pts/", .afterPrompt = ""},
    // The issue file of serve.sh, with the pty's name.
    {.name = "busybox", .banner = "interop camera on /dev/pts/", .afterPrompt = "\x1b[6n"},
};

class TelnetdInterop : public testing::TestWithParam<Stack> {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    address_ = camsim::loopbackAddressFor(std::string("interop.") + info->test_suite_name() + "." +
                                          info->name());
    try {
      service_ = std::make_unique<interop::TelnetdService>(GetParam().name, address_, kLogin);
    } catch (const std::exception& error) {
      // A missing tool fails the test with its Debian package: this suite is never skipped.
      FAIL() << error.what();
    }
  }
  void TearDown() override {
    if (camera::sessionExists(camera::defaultSession())) {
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
  std::string shellPrompt() const { return std::string("~ # ") + GetParam().afterPrompt; }
  // The shell prompt ends `text`; what follows the prompt may still be on its way.
  bool endsWithShellPrompt(const std::string& text) const {
    return endsWith(text, "~ # ") || endsWith(text, shellPrompt());
  }
  std::string diagnostics() { return "\nservice: " + service_->log(); }

  void expectNothingLeft() {
    EXPECT_FALSE(camera::sessionExists(camera::defaultSession()));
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

TEST_P(TelnetdInterop, WholeSessionThroughLoginShellAndApp) {
  ASSERT_EQ(connect(service_->password()), 0) << message() << diagnostics();
  EXPECT_EQ(wsa_, 0);
  const std::string dialogue = message();
  for (const std::string& part :
       {std::string(GetParam().banner), std::string("login: "), std::string("root\r\n"),
        std::string("Password: "), std::string("Welcome to the interop camera"),
        shellPrompt() + "app_main\r\n", std::string("app_main 2.4 (interop stand-in)")}) {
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
  EXPECT_TRUE(endsWithShellPrompt(message())) << message();
  expectNothingLeft();
  expectLoginsEnded();  // the shell took "exit"
  EXPECT_EQ(service_->events(), (Lines{"ok root"}));
}

// The text keeps what fits, the notice counts the rest exactly, and none of the rest reaches
// the next command's answer.
TEST_P(TelnetdInterop, ResponseLongerThanTheBufferKeepsTheSession) {
  ASSERT_EQ(connect(service_->password()), 0) << message() << diagnostics();
  const std::string full = dumpAnswer();
  ASSERT_GT(full.size(), size_t{CAMERA_MESSAGE_SIZE});

  EXPECT_EQ(command("dump 160"), 0) << message();
  const std::string text = message();
  const size_t notice = text.find("Info: Response longer than the message buffer; ");
  ASSERT_NE(notice, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, notice), full.substr(0, notice));
  EXPECT_EQ(text.substr(notice), "Info: Response longer than the message buffer; " +
                                     std::to_string(full.size() - notice) +
                                     " bytes of it are not shown.\n");

  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(message(), kStatusAnswer);
  ASSERT_EQ(disconnect(), 0) << message() << diagnostics();
  expectNothingLeft();
  expectLoginsEnded();
}

TEST_P(TelnetdInterop, WrongPasswordIsTriedTwiceThenRefused) {
  ASSERT_EQ(connect("not-the-password"), CAMERA_ERR_ARG_INVALID) << message() << diagnostics();
  EXPECT_TRUE(contains(message(), "Camera login failure, please double check login info."))
      << message();
  expectNothingLeft();
  EXPECT_EQ(service_->events(), (Lines{"refused root", "refused root"}));
  expectLoginsEnded();
}

// Each quit command ends its session; every next session in this process logs in afresh
// with a new telnetd process, which negotiates anew.
TEST_P(TelnetdInterop, QuitCommandsEndTheSessionAndTheNextOneLogsInAgain) {
  for (const char* quit : {"rc bye", "bye"}) {
    ASSERT_EQ(connect(service_->password()), 0) << quit << ": " << message() << diagnostics();
    EXPECT_EQ(command(quit), 0) << message();
    EXPECT_TRUE(contains(message(), std::string("Camera firmware quitted at command: ") + quit))
        << message();
    expectNothingLeft();
    expectLoginsEnded();  // telnetd hung up the pty when the library closed the connection
  }

  ASSERT_EQ(connect(service_->password()), 0) << message() << diagnostics();
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(message(), kStatusAnswer);
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(wsa_, 0);
  expectNothingLeft();
  expectLoginsEnded();
  EXPECT_EQ(service_->events(), (Lines{"ok root", "ok root", "ok root"}));
}

INSTANTIATE_TEST_SUITE_P(Stacks, TelnetdInterop, testing::ValuesIn(kStacks),
                         [](const testing::TestParamInfo<Stack>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
