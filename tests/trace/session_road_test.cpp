// A whole session against the simulated camera with the trace on: connect, commands, a
// time-out, disconnect. The events are all there, in whole lines, each with its session's
// name (s0, the default session's), and the password is in none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "camera_control.h"
#include "camera_sessions.h"
#include "camsim.h"
#include "trace/session_trace.h"
#include "environment_variable.h"
#include "temporary_path.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "tr4ce-pw";

TEST(TraceSession, WholeSessionIsTracedAndThePasswordIsInNoLine) {
  camsim::Scenario scenario;
  scenario.login = "root";
  scenario.password = kPassword;
  scenario.acqDelay = std::chrono::milliseconds(3000);  // "acq" outlasts its time limit
  const std::string address = camsim::loopbackAddressFor("TraceSession.WholeSession");
  camsim::Server camera(address, scenario);
  const fs::path path = temporaryPath("camera_trace_" + address + ".log");
  fs::remove(path);
  setVariable(trace::kVariable, path.string().c_str());

  char message[CAMERA_MESSAGE_SIZE] = {};
  int wsa = 0;
  ASSERT_EQ(
      _camera_connect(address.c_str(), CAMERA_TELNET_PORT, &wsa, message, "root", kPassword, 3000),
      0)
      << message;
  setVariable(trace::kVariable, nullptr);  // read at connect only
  EXPECT_EQ(_camera_cmd("err 12", message, 3000), 12);
  EXPECT_EQ(_camera_cmd("acq", message, 2000), CAMERA_ERR_TIMEOUT);
  EXPECT_EQ(_camera_disconnect(&wsa, message, 5000), 0) << message;

  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  in.close();
  const std::string log = all.str();
  fs::remove(path);
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  // The trace's own lines say "--"; all others are the default session's.
  const std::regex line(R"(\d+\.\d{6} (s0 (caller|tx    |rx    ) [a-z]+|-- caller trace) .*)");
  std::stringstream lines(log);
  for (std::string text; std::getline(lines, text);) {
    EXPECT_TRUE(std::regex_match(text, line)) << text;
  }
  // A command line is handed over at once and the transmit worker waits out its pause, so
  // the response wait, which begins during the pause, has what is left of it added to its
  // limit; "bye" is handed over after the caller's own pause. The camera's echo may be
  // traced before the transmit worker's send returns and is traced.
  for (
      const char* pattern :
      {R"(-- caller trace on, limit \d+ bytes\n)",
       R"(s0 caller call _camera_connect ip="[0-9.]+" port=23 wsaStatus=set message=set login="root" password=<hidden> timeout=3000)",
       R"(s0 rx     recv \d+: IAC DO TTYPE)",
       R"(s0 rx     send 3: IAC WILL TTYPE)",
       R"(s0 rx     prompt login: -> ghLogin)",
       R"(s0 caller handover "root<CR>")",
       R"(s0 tx     send 5: "root<CR>")",
       R"(s0 caller handover <hidden>)",
       R"(s0 tx     send <hidden>)",
       R"(s0 caller wait connectWaitSet limit=3000 -> signalled 2 \(ghSys\) after)",
       R"(s0 caller result _camera_connect -> 0 after)",
       R"(s0 caller call _camera_cmd command="err 12" message=set timeout=3000)",
       R"(s0 caller handover "err 12<CR>"\n\d+\.\d{6} s0 tx     pause 100 ms before the line, after 1\d{2}\.\d{3} ms\n(.*\n)*.* s0 tx     send 7: "err 12<CR>")",
       R"(s0 rx     prompt \S+ -> ghApp: response of \d+ bytes, result 12)",
       R"(s0 caller result _camera_cmd -> 12 after)",
       R"(s0 caller wait responseWaitSet limit=2(0\d\d|100) -> timeout after 2\d{3}\.\d{3} ms)",
       R"(s0 caller result _camera_cmd -> -202 after)",
       R"(s0 caller call _camera_disconnect wsaStatus=set message=set timeout=5000)",
       R"(s0 caller pause 100 ms before the line, after \d+\.\d{3} ms\n(.*\n)*.* s0 tx     send 4: "bye<CR>")",
       R"(s0 caller teardown releaseSession)",
       R"(s0 caller result _camera_disconnect -> 0 after)",
       R"(-- caller trace off\n$)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(pattern))) << pattern << "\n" << log;
  }
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Handle sessions share the process's one trace: it opens with the first session, a second
// one's connect neither reopens it nor wipes the first one's secret, and it closes when the
// last session ends. Neither password appears.
TEST(TraceSession, SessionsShareOneTraceUntilTheLastEnds) {
  const char* const passwords[] = {"first-tr4ce-pw", "second-tr4ce-pw"};
  std::vector<std::unique_ptr<camsim::Server>> cameras;
  for (int i = 0; i < 2; ++i) {
    camsim::Scenario scenario;
    scenario.login = "root";
    scenario.password = passwords[i];
    cameras.push_back(std::make_unique<camsim::Server>(
        camsim::loopbackAddressFor("TraceSession.SessionsShare." + std::to_string(i)), scenario));
  }
  const fs::path path = fs::temp_directory_path() / "camera_trace_sessions_share.log";
  fs::remove(path);
  setVariable(trace::kVariable, path.string().c_str());

  char message[CAMERA_MESSAGE_SIZE] = {};
  int wsa = 0;
  camera_session* first = camera_session_create();
  camera_session* second = camera_session_create();
  ASSERT_EQ(camera_session_connect(first, cameras[0]->address().c_str(), CAMERA_TELNET_PORT, &wsa,
                                   message, "root", passwords[0], 3000),
            0)
      << message;
  ASSERT_EQ(camera_session_connect(second, cameras[1]->address().c_str(), CAMERA_TELNET_PORT, &wsa,
                                   message, "root", passwords[1], 3000),
            0)
      << message;
  setVariable(trace::kVariable, nullptr);
  // The camera repeats what it is sent: the first password, as a command's text, is masked.
  EXPECT_EQ(camera_session_cmd(first, "echo first-tr4ce-pw", message, 3000), 0) << message;
  EXPECT_EQ(camera_session_disconnect(first, &wsa, message, 3000), 0) << message;
  EXPECT_EQ(camera_session_cmd(second, "err 7", message, 3000), 7) << message;
  camera_session_destroy(second);
  camera_session_destroy(first);

  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  in.close();
  const std::string log = all.str();
  fs::remove(path);
  for (const char* password : passwords) {
    EXPECT_EQ(log.find(password), std::string::npos) << password << "\n" << log;
  }
  EXPECT_EQ(occurrences(log, "-- caller trace on"), 1) << log;
  EXPECT_EQ(occurrences(log, "-- caller trace off"), 1) << log;
  // The handles' names, in the order they were made: the second's number is the next.
  std::string names[2];
  for (int i = 0; i < 2; ++i) {
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        log, found,
        std::regex(R"((s\d+) caller call camera_session_connect ip=")" + cameras[i]->address() +
                   R"(" port=23 [^\n]*password=<hidden>)")))
        << log;
    names[i] = found[1];
  }
  ASSERT_NE(names[0], "s0");
  EXPECT_EQ(std::stoi(names[1].substr(1)), std::stoi(names[0].substr(1)) + 1) << log;
  const std::string& a = names[0];
  const std::string& b = names[1];
  for (
      const std::string& pattern :
      {a + R"( caller result camera_session_disconnect -> 0 after[^\n]*\n(.*\n)*.* )" + b +
           R"( caller call camera_session_cmd command="err 7")",
       a + R"( caller call camera_session_cmd command=<hidden> )",
       a + R"( rx     recv [^\n]*<hidden>)", b + R"( caller result camera_session_cmd -> 7 after)",
       b + R"( caller call camera_session_destroy\n)",
       b + R"( caller result camera_session_destroy -> 0 after[^\n]*\n(.*\n)*.*-- caller trace off)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(pattern))) << pattern << "\n" << log;
  }
  // The first handle's end was its disconnect: its destroy writes nothing.
  EXPECT_EQ(occurrences(log, a + " caller call camera_session_destroy"), 0) << log;
}

}  // namespace
