// The session trace against a camera that echoes the password: the login succeeds as without
// the trace, and no line of the trace holds the password.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <thread>

#include "scripted_fixture.h"
#include "trace/session_trace.h"
#include "environment_variable.h"
#include "temporary_path.h"

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

struct EchoCase {
  const char* name;
  std::vector<std::string> echo;  // sent one after the other after the password line
  bool secondPrompt;              // the camera asks for the password a second time
};

class TracedEcho : public ScriptedTest, public testing::WithParamInterface<EchoCase> {
 protected:
  void SetUp() override {
    ScriptedTest::SetUp();
    path_ = temporaryPath("camera_trace_echo_" + address_ + ".log");
    fs::remove(path_);
    setVariable(trace::kVariable, path_.string().c_str());
  }
  void TearDown() override {
    ScriptedTest::TearDown();
    setVariable(trace::kVariable, nullptr);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string traced() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path path_;
};

TEST_P(TracedEcho, LoginSucceedsAndThePasswordIsInNoLine) {
  const EchoCase& c = GetParam();
  scripted::Script script;
  script.send("login: ").expect(kLogin).send("root\r\nPassword: ").expect(kPassword);
  if (c.secondPrompt) {
    for (const std::string& part : c.echo) script.send(part).pause(milliseconds(20));
    script.send("Password: ").expect(kPassword);
  }
  for (const std::string& part : c.echo) script.send(part).pause(milliseconds(20));
  script.send("Welcome\r\n~ # ").expect("app_main").send("app_main\r\nready\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_FALSE(contains(message(), kPassword)) << message();
  EXPECT_EQ(disconnect(), 0) << message();

  const std::string log = traced();
  EXPECT_TRUE(contains(log, "caller handover <hidden>\n")) << log;
  EXPECT_TRUE(contains(log, "caller result _camera_connect -> 0 after")) << log;
  EXPECT_TRUE(contains(log, "caller trace off\n")) << log;
  const std::string pw = kPassword;
  std::stringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // Nor any piece of it long enough to tell: the split echo's halves are masked as well.
    EXPECT_FALSE(contains(line, pw.substr(0, 4))) << line;
    EXPECT_FALSE(contains(line, pw.substr(4))) << line;
  }
}

// A connect that times out before app_main's prompt leaves the session in place, its receive
// worker still reading. A later connect that is refused reopens the trace; what that worker
// then receives keeps the password masked.
TEST_F(TracedEcho, SessionLeftInPlaceKeepsThePasswordMaskedWhenTheTraceIsReopened) {
  scripted::Script script;
  script.send("login: ").expect(kLogin).send("root\r\nPassword: ").expect(kPassword);
  script.send("\r\n~ # ").expect("app_main").pause(milliseconds(2800));
  script.send(std::string("echo ") + kPassword + "\r\n").awaitClose();
  play({script});
  ASSERT_EQ(connect(2000), CAMERA_ERR_TIMEOUT) << message();
  ASSERT_TRUE(camera::sessionExists(camera::defaultSession()));
  EXPECT_EQ(_camera_connect(address_.c_str(), 24, &wsa_, message_, kLogin, kPassword, kTimeout),
            CAMERA_ERR_ARG_INVALID);
  // The camera's line after its pause, as the worker left in place traced it.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!contains(traced(), "\"echo ") && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  disconnect();
  const std::string log = traced();
  EXPECT_TRUE(contains(log, "rx     recv \"echo \" <hidden> \"<CR><LF>\"\n")) << log;
  EXPECT_FALSE(contains(log, kPassword)) << log;
}

#ifndef _WIN32
// The trace set to a FIFO: one nobody opens, or one whose reader stops reading.
class TracedFifo : public ScriptedTest {
 protected:
  void SetUp() override {
    ScriptedTest::SetUp();
    path_ = temporaryPath("camera_trace_fifo_" + address_ + ".fifo");
    fs::remove(path_);
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    setVariable(trace::kVariable, path_.string().c_str());
  }
  void TearDown() override {
    ScriptedTest::TearDown();
    setVariable(trace::kVariable, nullptr);
    if (reader_ >= 0) ::close(reader_);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  fs::path path_;
  int reader_ = -1;
};

// Nobody has the FIFO open: connect goes on without the trace, as quickly as without it, and
// the session works.
TEST_F(TracedFifo, NobodyReadingLeavesConnectAsItWas) {
  scripted::Script script = loggedIn();
  script.expect("status").send("camera status\r\nOK> ");
  politeEnd(script);
  play({script});
  std::atomic<int> connected{1};
  std::thread caller([&] { connected = connect(); });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (connected == 1 && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  const bool inTime = connected != 1;
  // A connect held in the FIFO's open goes on once a reader comes, so that the test ends.
  int releaser = -1;
  while (connected == 1) {
    if (releaser < 0) releaser = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    std::this_thread::sleep_for(milliseconds(10));
  }
  caller.join();
  EXPECT_TRUE(inTime) << "connect waited for a reader of the trace";
  EXPECT_EQ(connected, 0) << message();
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(disconnect(), 0) << message();
  if (releaser >= 0) ::close(releaser);
}

// The reader stops reading while a 200 KB answer streams: the receive worker never waits for
// the trace, the command gets its answer, disconnect ends the session, a later connect works.
TEST_F(TracedFifo, StalledReaderLeavesALongAnswerAndTheNextSessionAlone) {
  reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader_, 0);
  const std::string answer = std::string(200000 - 3, 'f') + "OK>";
  scripted::Script first = loggedIn();
  first.expect("dump").send(answer);
  politeEnd(first);
  scripted::Script second = loggedIn();
  politeEnd(second);
  play({first, second});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("dump"), 0) << message().substr(0, 200);
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(connect(), 0) << message();
  EXPECT_EQ(disconnect(), 0) << message();
}
#endif

const std::string kPw = kPassword;

INSTANTIATE_TEST_SUITE_P(
    Table, TracedEcho,
    testing::Values(EchoCase{"Whole", {kPw + "\r\n"}, false},
                    EchoCase{"SplitMidPassword", {kPw.substr(0, 4), kPw.substr(4) + "\r\n"}, false},
                    EchoCase{"AtASecondPrompt", {kPw.substr(0, 4), kPw.substr(4) + "\r\n"}, true}),
    [](const testing::TestParamInfo<EchoCase>& info) { return info.param.name; });

}  // namespace
