// The recording format and the camera that plays a recording back.
#include "camera_control.h"
#include "camsim.h"
#include "recording.h"
#include "replay.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using recording::Exchange;
using recording::Recording;
using Kind = recording::Exchange::Kind;

std::string testName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("replay.") + info->test_suite_name() + "." + info->name();
}

std::string freshPassword() {
  std::random_device rd;
  std::string pw = "pw";
  for (int i = 0; i < 16; ++i) pw += static_cast<char>('a' + rd() % 26);
  return pw;
}

TEST(RecordingFormat, EveryByteSurvivesEscaping) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string escaped = recording::escapeText(all);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
  EXPECT_EQ(escaped.find('\r'), std::string::npos);
  for (const char c : escaped) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
  EXPECT_EQ(recording::unescapeText(escaped), all);
}

TEST(RecordingFormat, OnlyATrailingSpaceIsEscaped) {
  EXPECT_EQ(recording::escapeText("OK> "), "OK>\\x20");
  EXPECT_EQ(recording::escapeText(" a b"), " a b");
  EXPECT_EQ(recording::escapeText("a\\b\t"), "a\\\\b\\t");
}

TEST(RecordingFormat, FormatThenParseGivesTheSameRecording) {
  Recording rec;
  rec.exchanges = {
      // kind, line, result, the camera's text, the library's text
      {Kind::Connect, "", 0, "\r\nbanner\r\nlogin: root\r\nPassword: \r\n~ # app_main\r\nOK> ", ""},
      {Kind::Command, "echo  a ", 0, "echo  a \r\na\r\nOK> ", ""},
      {Kind::Command, "warnings 2", 5, "w\r\n\r\n\xe9\xff\x01 text\r\nOK> ",
       "Info: notice\nmore\n"},
      {Kind::Command, "Bad", CAMERA_ERR_ARG_INVALID, "",
       "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.\n"},
      {Kind::Disconnect, "", 0, "bye\r\napp_main: bye\r\n~ # ", ""},
  };
  const std::string text = rec.format();
  EXPECT_EQ(Recording::parse(text), rec);
  EXPECT_NE(text.find("cmd 0 echo  a\\x20\n| echo  a \\r\\n\n| a\\r\\n\n| OK>\\x20\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("! Info: notice\\n\n! more\\n\n"), std::string::npos) << text;
}

TEST(RecordingFormat, CommentsBlankLinesAndCrLfFilesAreAccepted) {
  const Recording rec = Recording::parse(
      "# made by hand\r\ncamctl-recording 1\r\n\r\ncmd 3 warn 3\r\n# a note\r\n"
      "| Warning 3: x\\r\\n\r\n|\r\n");
  ASSERT_EQ(rec.exchanges.size(), 1u);
  EXPECT_EQ(rec.exchanges[0].line, "warn 3");
  EXPECT_EQ(rec.exchanges[0].result, 3);
  EXPECT_EQ(rec.exchanges[0].cameraText, "Warning 3: x\r\n");
}

TEST(RecordingFormat, MalformedFilesNameTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {.text = "", .error = "camctl-recording 1"},
      {.text = "camctl-recording 2\n", .error = "line 1"},
      {.text = "camctl-recording 1\n| text first\n",
       .error = "line 2: text before the first exchange"},
      {.text = "camctl-recording 1\nconnect\n", .error = "line 2: 'connect' needs a result code"},
      {.text = "camctl-recording 1\nconnect x1\n", .error = "line 2: 'x1' is not a result code"},
      {.text = "camctl-recording 1\nconnect 0 extra\n", .error = "line 2: 'connect' takes only"},
      {.text = "camctl-recording 1\ncmd 0\n", .error = "line 2: 'cmd' needs"},
      {.text = "camctl-recording 1\nsend 0 x\n", .error = "line 2: unknown item 'send'"},
      {.text = "camctl-recording 1\ncmd 0 a\n| bad \\q\n", .error = "line 3: unknown escape"},
      {.text = "camctl-recording 1\ncmd 0 a\n| bad \\x4\n",
       .error = "line 3: escape '\\x' needs two hex digits"},
      {.text = "camctl-recording 1\ncmd 0 a\n| bad \\\n",
       .error = "line 3: escape '\\' at the end"},
  };
  for (const auto& c : cases) {
    try {
      Recording::parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(RecordingFormat, MissingFileIsReported) {
  EXPECT_THROW(Recording::load("/nonexistent/recording"), std::runtime_error);
}

// One call of a session through the library.
struct Call {
  std::string command;  // empty: connect first, disconnect last
  int result;
  std::string text;
  bool operator==(const Call&) const = default;
};

std::vector<Call> runSession(const std::string& address, const std::string& password,
                             const std::vector<std::string>& commands, Recording* rec) {
  static char message[CAMERA_MESSAGE_SIZE];
  std::vector<Call> calls;
  int wsa = 0;
  int r = _camera_connect(address.c_str(), 23, &wsa, message, "root", password.c_str(), 5000);
  calls.push_back({"", r, message});
  if (rec) rec->exchanges.push_back({Kind::Connect, "", r, message, ""});
  if (r != 0) return calls;
  for (const auto& c : commands) {
    r = _camera_cmd(c.c_str(), message, 5000);
    calls.push_back({c, r, message});
    if (rec) rec->exchanges.push_back({Kind::Command, c, r, message, ""});
  }
  r = _camera_disconnect(&wsa, message, 5000);
  calls.push_back({"", r, message});
  if (rec) rec->exchanges.push_back({Kind::Disconnect, "", r, message, ""});
  return calls;
}

TEST(ReplayServer, PlaysBackTheSameTextsAndCodes) {
  const std::string password = freshPassword();
  const std::vector<std::string> commands = {"status", "err 12", "fact",
                                             "warn 9", "status", "normal"};
  Recording rec;
  std::vector<Call> live;
  {
    camsim::Scenario sc;
    sc.password = password;
    camsim::Server sim(camsim::loopbackAddressFor(testName() + ".live"), sc);
    live = runSession(sim.address(), password, commands, &rec);
  }
  ASSERT_EQ(live.front().result, 0) << live.front().text;
  // Through the file format, as camsim --replay reads it.
  camsim::ReplayServer replay(camsim::loopbackAddressFor(testName()),
                              Recording::parse(rec.format()), "root", password);
  const std::vector<Call> replayed = runSession(replay.address(), password, commands, nullptr);
  EXPECT_EQ(replayed, live);
  EXPECT_TRUE(replay.waitForClose(0, std::chrono::seconds(5)));
  EXPECT_EQ(replay.lines(0),
            (std::vector<std::string>{"root", "******", "app_main", "status", "err 12", "fact",
                                      "warn 9", "status", "normal", "bye", "exit", ""}));
  EXPECT_TRUE(replay.unmatched(0).empty());
}

TEST(ReplayServer, LinesMatchInOrderThenFallBackToTheFirstAnswer) {
  const std::string password = freshPassword();
  Recording rec;
  rec.exchanges = {
      {Kind::Command, "status", 0, "status\r\nfirst\r\nOK> ", ""},
      {Kind::Command, "Bad", CAMERA_ERR_ARG_INVALID, "", "library text only"},
      {Kind::Command, "status", 0, "status\r\nsecond\r\nOK> ", ""},
      {Kind::Command, "eng", 0, "eng\r\nENG> ", ""},
  };
  camsim::ReplayServer replay(camsim::loopbackAddressFor(testName()), rec, "root", password);
  const std::vector<std::string> commands = {"status", "status", "status", "Bad", "eng", "version"};
  const std::vector<Call> calls = runSession(replay.address(), password, commands, nullptr);
  ASSERT_EQ(calls.size(), commands.size() + 2);
  EXPECT_EQ(calls[0].result, 0);
  EXPECT_NE(calls[0].text.find("OK> "), std::string::npos)
      << calls[0].text;  // the default start-up
  EXPECT_EQ(calls[1], (Call{.command = "status", .result = 0, .text = "status\r\nfirst\r\nOK> "}));
  EXPECT_EQ(calls[2], (Call{.command = "status", .result = 0, .text = "status\r\nsecond\r\nOK> "}));
  EXPECT_EQ(calls[3], (Call{.command = "status", .result = 0, .text = "status\r\nfirst\r\nOK> "}));
  EXPECT_EQ(calls[4].result, CAMERA_ERR_ARG_INVALID);  // refused by the library, never sent
  EXPECT_EQ(calls[5], (Call{.command = "eng", .result = 0, .text = "eng\r\nENG> "}));
  EXPECT_EQ(calls[6], (Call{.command = "version",
                            .result = 1,
                            .text = "version\r\nError 1: not in recording\r\nENG> "}));
  EXPECT_EQ(replay.unmatched(0), (std::vector<std::string>{"version"}));
  // No recorded disconnect: the camera still ends the session cleanly on bye and exit.
  EXPECT_EQ(calls.back().result, 0) << calls.back().text;
}

TEST(ReplayServer, WrongPasswordIsRefusedLikeCamsim) {
  const std::string password = freshPassword();
  camsim::ReplayServer replay(camsim::loopbackAddressFor(testName()), Recording{}, "root",
                              password);
  const std::vector<Call> calls = runSession(replay.address(), password + "x", {}, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, CAMERA_ERR_ARG_INVALID);
  EXPECT_NE(calls[0].text.find("Camera login failure"), std::string::npos) << calls[0].text;
  EXPECT_EQ(replay.lines(0), (std::vector<std::string>{"root", "******", "root", "******"}));
}

}  // namespace
