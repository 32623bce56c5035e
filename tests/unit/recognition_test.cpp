#include <algorithm>
#include <string>
#include <vector>

#include "telnet_fixture.h"

namespace {

using telnet::Signal;

struct RecognitionCase {
  const char* name;
  bool ready;                      // cameraReady before the first chunk
  std::vector<std::string> chunks;
  std::vector<Signal> signals;     // one per chunk
  int cmdResult;
  int cameraReady;
  int firmwareQuit;
  std::string bufferText;          // rxBuffer up to its first NUL afterwards
  std::vector<size_t> collectAfter = {};  // chunks after which a caller collects
};

class Recognition : public TelnetFixture, public testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognition, SignalsFlagsAndText) {
  const RecognitionCase& c = GetParam();
  session().cameraReady = c.ready ? 1 : 0;
  session().cmdResult = 99;
  std::vector<Signal> signals;
  for (size_t i = 0; i < c.chunks.size(); ++i) {
    signals.push_back(chunk(c.chunks[i]));
    if (std::find(c.collectAfter.begin(), c.collectAfter.end(), i) != c.collectAfter.end()) {
      collect();
    }
  }
  EXPECT_EQ(signals, c.signals);
  EXPECT_EQ(session().cmdResult.load(), c.cmdResult);
  EXPECT_EQ(session().cameraReady.load(), c.cameraReady);
  EXPECT_EQ(session().firmwareQuit.load(), c.firmwareQuit);
  EXPECT_EQ(bufferText(), c.bufferText);
}

const std::string kNops = [] {
  std::string s;
  for (int i = 0; i < 128; ++i) s += bytes({255, 241});
  return s;
}();

const std::string kLongLine(300, 'b');

INSTANTIATE_TEST_SUITE_P(
    Table, Recognition,
    testing::Values(
        RecognitionCase{"LoginPrompt", false, {"Welcome\r\nlogin: "}, {Signal::Login}, 99, 0, 0,
                        "Welcome\r\nlogin: "},
        RecognitionCase{"PasswordPrompt", false, {"Password: "}, {Signal::Password}, 99, 0, 0,
                        "Password: "},
        RecognitionCase{"ShellPrompt", false, {"motd\r\n~ # "}, {Signal::Shell}, 99, 0, 0,
                        "motd\r\n~ # "},
        RecognitionCase{"FirstAppPrompt", false, {"app v1\r\nOK>"}, {Signal::App}, 99, 1, 0,
                        "app v1\r\nOK>"},
        RecognitionCase{"FirstAppPromptSplitOK", false, {"app v1\r\nO", "K>"},
                        {Signal::None, Signal::App}, 99, 1, 0, "app v1\r\nOK>"},
        RecognitionCase{"OnlyTheMarkerThatEndsItsLineIsAPrompt", false, {"~ # login: "},
                        {Signal::Login}, 99, 0, 0, "~ # login: "},
        RecognitionCase{"LastLoginLineIsNoLoginPrompt", false,
                        {"Last login: Tue Dec 24 09:00 on ttyS0\r\n~ # "}, {Signal::Shell}, 99, 0,
                        0, "Last login: Tue Dec 24 09:00 on ttyS0\r\n~ # "},
        RecognitionCase{"PromptAfterBlanksAndLineEnd", false, {"login:  \r\n"},
                        {Signal::Login}, 99, 0, 0, "login:  \r\n"},
        RecognitionCase{"LoginModeSearchesTheStoredText", false,
                        {"log" + bytes({255, 241}) + "in: "}, {Signal::Login}, 99, 0, 0, "login: "},
        // A prompt split by the library's own reads, after a banner of 253 or 255 bytes.
        RecognitionCase{"LoginPromptSplitAcrossReads", false,
                        {std::string(253, 'b') + "log", "in: "}, {Signal::None, Signal::Login}, 99,
                        0, 0, std::string(253, 'b') + "login: "},
        RecognitionCase{"ShellPromptAfterLongMotd", false, {std::string(255, 'm'), "\r\n~ # "},
                        {Signal::None, Signal::Shell}, 99, 0, 0,
                        std::string(255, 'm') + "\r\n~ # "},
        RecognitionCase{"EachPromptOnlyOnce", false, {"login: ", "root\r\n", "Password: "},
                        {Signal::Login, Signal::None, Signal::Password}, 99, 0, 0,
                        "login: root\r\nPassword: "},
        RecognitionCase{"PlainResponse", true, {"status: fine\r\nOK>"}, {Signal::App}, 0, 1, 0,
                        "status: fine\r\nOK>"},
        RecognitionCase{"ErrorAndPromptTogether", true, {"Error 7: bad value\r\nOK>"},
                        {Signal::App}, 7, 1, 0, "Error 7: bad value\r\nOK>"},
        // A response ends at its prompt, however late it comes after the result line.
        RecognitionCase{"ErrorThenPromptLater", true, {"Error 7: bad value\r\n", "OK> "},
                        {Signal::None, Signal::App}, 7, 1, 0, "Error 7: bad value\r\nOK> "},
        RecognitionCase{"ResultLineWithinAListing", true,
                        {"status\r\nErrors: 0\r\n", "Temp: 40\r\nOK> "},
                        {Signal::None, Signal::App}, 0, 1, 0,
                        "status\r\nErrors: 0\r\nTemp: 40\r\nOK> "},
        RecognitionCase{"ResultLineFarBeforeThePrompt", true,
                        {"Warning 4: x\r\n", kLongLine, kLongLine, "\r\nOK> "},
                        {Signal::None, Signal::None, Signal::None, Signal::App}, 4, 1, 0,
                        "Warning 4: x\r\n" + kLongLine + kLongLine + "\r\nOK> "},
        RecognitionCase{"ErrorBeatsWarning", true, {"Warning 3: x\r\nError 4: y\r\nOK>"},
                        {Signal::App}, 4, 1, 0, "Warning 3: x\r\nError 4: y\r\nOK>"},
        RecognitionCase{"BytesAfterThePromptLeaveTheResponseWhole", true,
                        {"a long first response\r\nOK>", " ", "ab\r\nOK>", "Error 9: x\r\n",
                         "SIGTERM"},
                        {Signal::App, Signal::None, Signal::None, Signal::None, Signal::None}, 0,
                        1, 0, "a long first response\r\nOK>"},
        // The app can end while its last response waits for the caller.
        RecognitionCase{"ShellPromptWhileAResponseIsHeld", true, {"r\r\nOK>", "crash\r\n~ # "},
                        {Signal::App, Signal::Shell}, 0, 0, 0, "r\r\nOK>"},
        RecognitionCase{"FirstAppPromptHeldUntilCollected", false, {"app v1\r\nOK>", " login: "},
                        {Signal::App, Signal::None}, 99, 1, 0, "app v1\r\nOK>"},
        RecognitionCase{"ShellPromptHeldUntilCollected", true, {"bye\r\n~ #", " ", "login: "},
                        {Signal::Shell, Signal::None, Signal::None}, 0, 0, 0, "bye\r\n~ #"},
        RecognitionCase{"CollectionMakesRoomForTheNext", true,
                        {"one\r\nOK>", " ", "two\r\nOK>"},
                        {Signal::App, Signal::None, Signal::App}, 0, 1, 0, "two\r\nOK>", {1}},
        RecognitionCase{"WholeNumberBeforeTheColon", true, {"Error 123: x\r\nOK>"},
                        {Signal::App}, 123, 1, 0, "Error 123: x\r\nOK>"},
        RecognitionCase{"ErrorWithoutDigit", true, {"Error: x\r\nOK>"}, {Signal::App}, -1, 1, 0,
                        "Error: x\r\nOK>"},
        RecognitionCase{"ErrorWithoutColonFallsToPrompt", true, {"Error x\r\nOK>"},
                        {Signal::App}, 0, 1, 0, "Error x\r\nOK>"},
        RecognitionCase{"NegativeError", true, {"Error -12: x\r\nOK>"}, {Signal::App}, -12, 1, 0,
                        "Error -12: x\r\nOK>"},
        RecognitionCase{"Warning", true, {"Warning 3: low light\r\nOK>"}, {Signal::App}, 3, 1, 0,
                        "Warning 3: low light\r\nOK>"},
        RecognitionCase{"EngPrompt", true, {"eng mode\r\nENG>"}, {Signal::App}, 0, 1, 0,
                        "eng mode\r\nENG>"},
        RecognitionCase{"FactPrompt", true, {"FACT>"}, {Signal::App}, 0, 1, 0, "FACT>"},
        RecognitionCase{"ShellPromptInReadyMode", true, {"app_main: bye\r\n~ # "},
                        {Signal::Shell}, 0, 0, 0, "app_main: bye\r\n~ # "},
        RecognitionCase{"ShellPromptAfterAResultLine", true, {"Warning 3: x\r\n", "~ # "},
                        {Signal::None, Signal::Shell}, 0, 0, 0, "Warning 3: x\r\n~ # "},
        RecognitionCase{"Sigterm", true, {"got SIGTERM\r\n"}, {Signal::App}, 0, 0, 1,
                        "got SIGTERM\r\n"},
        RecognitionCase{"ResultLineSplitAcrossChunks", true, {"Err", "or 5: x\r\nO", "K>"},
                        {Signal::None, Signal::None, Signal::App}, 5, 1, 0, "Error 5: x\r\nOK>"},
        RecognitionCase{"PromptAfterManyTelnetBytes", true, {kNops, kNops, kNops, "done\r\nOK>"},
                        {Signal::None, Signal::None, Signal::None, Signal::App}, 0, 1, 0,
                        "done\r\nOK>"},
        RecognitionCase{"NulBeforePrompt", true, {std::string("x\r\0\0OK>", 7)}, {Signal::App}, 0,
                        1, 0, "x\rOK>"}),
    [](const testing::TestParamInfo<RecognitionCase>& info) { return info.param.name; });

// A response longer than rxBuffer keeps what fits, terminated, and still ends at its prompt.
TEST_F(TelnetFixture, LongResponseKeepsWhatFitsAndEndsAtItsPrompt) {
  struct Case {
    size_t filler;
    const char* ending;
    int notStored;
  };
  for (const Case& c : {Case{6397, "OK>", 1}, Case{6396, "OK>", 0}, Case{20000, "\r\nOK> ", 13607},
                        Case{20000, "Error 8: late\r\nOK> ", 13620}}) {
    SetUp();
    session().cameraReady = 1;
    const std::string response = std::string(c.filler, 'f') + c.ending;
    std::vector<telnet::Signal> signals;
    for (size_t at = 0; at < response.size(); at += 256) signals.push_back(chunk(response.substr(at, 256)));
    EXPECT_EQ(signals.back(), Signal::App) << c.filler;
    EXPECT_EQ(std::count(signals.begin(), signals.end(), Signal::App), 1) << c.filler;
    EXPECT_EQ(bufferText(), response.substr(0, camera::kRxBufferSize - 1)) << c.filler;
    EXPECT_EQ(session().cmdResult.load(), std::string(c.ending).find("Error 8") == 0 ? 8 : 0);
    EXPECT_EQ(collect(), c.notStored) << c.filler;
  }
}

// What the camera echoes of a password, in one write, two or byte by byte, or as stars, is
// not stored; a password may hold any marker, and within its echo none is a prompt.
TEST_F(TelnetFixture, PasswordEchoIsNotStored) {
  struct Case {
    const char* password;
    std::vector<std::string> echo;
  };
  const std::vector<Case> cases = {
      {"s3cret-pw", {"s3cret-pw\r\n"}},
      {"s3cret-pw", {"s3cr", "et-pw\r\n"}},
      {"s3cret-pw", {"s", "3", "c", "r", "e", "t", "-", "p", "w", "\r", "\n"}},
      {"s3cret-pw", {"*********\r\n"}},
      {"s3cret-pw", {" ", "s3cret-pw", "\r\n"}},
      {"ab~ #cd", {"ab~ #", "cd\r\n"}},
      {"login: x", {"login: ", "x\r\n"}},
      {"xK> ", {"xK> ", "\r\n"}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::strncpy(session().echoOf, c.password, sizeof session().echoOf - 1);
    ASSERT_EQ(chunk("Password:"), Signal::Password);
    for (const std::string& part : c.echo) EXPECT_EQ(chunk(part), Signal::None) << c.password;
    EXPECT_EQ(chunk("Welcome\r\n~ # "), Signal::Shell);
    const std::string expected =
        c.echo.front() == " " ? "Password: \r\nWelcome\r\n~ # " : "Password:\r\nWelcome\r\n~ # ";
    EXPECT_EQ(bufferText(), expected) << c.password;
    EXPECT_EQ(std::string(session().echoOf), "") << "wiped once the shell is reached";
  }
}

// Without an echo, whatever the camera sends after the password is read as usual.
TEST_F(TelnetFixture, NoEchoShellPromptRightAfterThePassword) {
  ASSERT_EQ(chunk("Password: "), Signal::Password);
  EXPECT_EQ(chunk("~ # "), Signal::Shell);
  EXPECT_EQ(bufferText(), "Password: ~ # ");
}

// A camera that asks for the password again without a line end is still heard.
TEST_F(TelnetFixture, PasswordPromptRightAfterThePassword) {
  ASSERT_EQ(chunk("Password: "), Signal::Password);
  EXPECT_EQ(chunk("Password: "), Signal::Password);
}

TEST_F(TelnetFixture, HeldResponseStillAnswersNegotiation) {
  session().cameraReady = 1;
  ASSERT_EQ(chunk("text\r\nOK>"), Signal::App);
  replies().clear();
  total_ = 200;
  EXPECT_EQ(chunk("x" + bytes({255, 253, 1}) + "y"), Signal::None);
  EXPECT_EQ(replies(), std::vector<std::string>{bytes({255, 252, 1})});
  EXPECT_EQ(bufferText(), "text\r\nOK>");
  EXPECT_EQ(total_, 0);  // nothing was stored, so nothing counts against the budget
}

TEST_F(TelnetFixture, WarningsAreCountedUntilTheLimit) {
  session().cameraReady = 1;
  session().warningCount = 999;
  ASSERT_EQ(chunk("warning: a\r\nwarning: b\r\nwarning: c\r\nOK>"), Signal::App);
  EXPECT_EQ(session().warningCount.load(), 1002);
  EXPECT_EQ(session().warningLimitReached.load(), 0);
  camera::clearRxBuffer();
  ASSERT_EQ(chunk("warning: d\r\nOK>"), Signal::App);
  EXPECT_EQ(session().warningCount.load(), 1002);
  EXPECT_EQ(session().warningLimitReached.load(), 1);
}

TEST_F(TelnetFixture, CompletionRewindsCursorAndTotal) {
  session().cameraReady = 1;
  ASSERT_EQ(chunk("text\r\nOK>"), Signal::App);
  EXPECT_EQ(session().rxCursor, session().rxBuffer);
  EXPECT_EQ(total_, 0);
  collect();
  total_ = 7;
  ASSERT_EQ(chunk("partial"), Signal::None);
  EXPECT_EQ(total_, 7);  // the budget is the worker's: recognition only resets it
}

struct ParseCase {
  const char* text;
  int expected;
};

class ParseAtColon : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAtColon, ReadsTheNumberBeforeTheColon) {
  const std::string text = GetParam().text;
  const size_t colon = text.find(':', text.find_first_of("EW") + 1);
  EXPECT_EQ(telnet::parseAtColon(text, colon), GetParam().expected) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, ParseAtColon,
                         testing::Values(ParseCase{"Error 12: x", 12}, ParseCase{"Error 5: x", 5},
                                         ParseCase{"Error 123: x", 123}, ParseCase{"Error:", -1},
                                         ParseCase{"Error: 5", 0}, ParseCase{"Error -5: x", -5},
                                         ParseCase{"Error -12: x", -12},
                                         ParseCase{"Error +7: x", 7},
                                         ParseCase{"Error 12 : x", 12},
                                         ParseCase{"Error 99999999999: x", 2147483647},
                                         ParseCase{"Errors: 0", 0},
                                         ParseCase{"Warning 1:", 1},
                                         ParseCase{"Error: none\r\nlater 7", 0}));

TEST(CountWarnings, CountsEveryOccurrence) {
  EXPECT_EQ(telnet::countWarnings(""), 0);
  EXPECT_EQ(telnet::countWarnings("warning:warning:"), 2);
  EXPECT_EQ(telnet::countWarnings("Warning: x warning x warning:"), 1);
}

}  // namespace
