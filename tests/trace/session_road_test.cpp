// A whole session against the simulated camera with the trace on: connect, commands, a
// time-out, disconnect. The events are all there, in whole lines, and the password is in none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "camera_control.h"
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
  EXPECT_EQ(_camera_cmd("acq", message, 2000), -202);
  EXPECT_EQ(_camera_disconnect(&wsa, message, 5000), 0) << message;

  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  in.close();
  const std::string log = all.str();
  fs::remove(path);
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  const std::regex line(R"(\d+\.\d{6} (caller|tx    |rx    ) [a-z]+ .*)");
  std::stringstream lines(log);
  for (std::string text; std::getline(lines, text);) {
    EXPECT_TRUE(std::regex_match(text, line)) << text;
  }
  for (
      const char* pattern :
      {R"(caller call _camera_connect ip="[0-9.]+" port=23 wsaStatus=set message=set login="root" password=<hidden> timeout=3000)",
       R"(rx     recv \d+: IAC DO TTYPE)",
       R"(rx     send 3: IAC WILL TTYPE)",
       R"(rx     prompt login: -> ghLogin)",
       R"(caller handover "root<CR>")",
       R"(tx     send 5: "root<CR>")",
       R"(caller handover <hidden>)",
       R"(tx     send <hidden>)",
       R"(caller wait connectWaitSet limit=3000 -> signalled 2 \(ghSys\) after)",
       R"(caller result _camera_connect -> 0 after)",
       R"(caller call _camera_cmd command="err 12" message=set timeout=3000)",
       R"(rx     prompt \S+ -> ghApp: response of \d+ bytes, result 12)",
       R"(caller result _camera_cmd -> 12 after)",
       R"(caller wait responseWaitSet limit=2000 -> timeout after 2\d{3}\.\d{3} ms)",
       R"(caller result _camera_cmd -> -202 after)",
       R"(caller call _camera_disconnect wsaStatus=set message=set timeout=5000)",
       R"(tx     send 4: "bye<CR>")",
       R"(caller teardown releaseSession)",
       R"(caller result _camera_disconnect -> 0 after)",
       R"(caller trace off)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(pattern))) << pattern << "\n" << log;
  }
}

}  // namespace
