#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "telnet_fixture.h"

namespace {

using telnet::Signal;

struct RecognitionCase {
  const char* name;
  bool ready;  // cameraReady before the first chunk
  std::vector<std::string> chunks;
  std::vector<Signal> signals;  // one per chunk
  int cmdResult;
  int cameraReady;
  int firmwareQuit;
  std::string bufferText;                 // rxBuffer up to its first NUL afterwards
  std::vector<size_t> collectAfter = {};  // chunks after which a caller collects
};

constexpr int kUntouched = 99;  // cmdResult before the first chunk

class Recognition : public TelnetFixture, public testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognition, SignalsFlagsAndText) {
  const RecognitionCase& c = GetParam();
  state().cameraReady = c.ready ? 1 : 0;
  state().cmdResult = kUntouched;
  std::vector<Signal> signals;
  for (size_t i = 0; i < c.chunks.size(); ++i) {
    signals.push_back(chunk(c.chunks[i]));
    if (std::find(c.collectAfter.begin(), c.collectAfter.end(), i) != c.collectAfter.end()) {
      collect();
    }
  }
  EXPECT_EQ(signals, c.signals);
  EXPECT_EQ(state().cmdResult.load(), c.cmdResult);
  EXPECT_EQ(state().cameraReady.load(), c.cameraReady);
  EXPECT_EQ(state().firmwareQuit.load(), c.firmwareQuit);
  EXPECT_EQ(bufferText(), c.bufferText);
}

const std::string kNops = [] {
  std::string s;
  for (int i = 0; i < 128; ++i) s += bytes({255, 241});
  return s;
}();

const std::string kLongLine(300, 'b');

constexpr int kReadyAfter = 1, kNotReadyAfter = 0;

// Login mode: nothing is read as a result line, cmdResult stays untouched.
RecognitionCase loginMode(const char* name, std::vector<std::string> chunks,
                          std::vector<Signal> signals, int cameraReady, std::string bufferText) {
  return {.name = name,
          .ready = false,
          .chunks = std::move(chunks),
          .signals = std::move(signals),
          .cmdResult = kUntouched,
          .cameraReady = cameraReady,
          .firmwareQuit = 0,
          .bufferText = std::move(bufferText)};
}
// Ready mode: a response and the result number of its result line.
RecognitionCase readyMode(const char* name, std::vector<std::string> chunks,
                          std::vector<Signal> signals, int cmdResult, int cameraReady,
                          std::string bufferText, std::vector<size_t> collectAfter = {}) {
  return {.name = name,
          .ready = true,
          .chunks = std::move(chunks),
          .signals = std::move(signals),
          .cmdResult = cmdResult,
          .cameraReady = cameraReady,
          .firmwareQuit = 0,
          .bufferText = std::move(bufferText),
          .collectAfter = std::move(collectAfter)};
}
RecognitionCase firmwareQuits(RecognitionCase c) {
  c.firmwareQuit = 1;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recognition,
    testing::Values(
        loginMode("LoginPrompt", {"Welcome\r\nlogin: "}, {Signal::Login}, kNotReadyAfter,
                  "Welcome\r\nlogin: "),
        loginMode("PasswordPrompt", {"Password: "}, {Signal::Password}, kNotReadyAfter,
                  "Password: "),
        loginMode("ShellPrompt", {"motd\r\n~ # "}, {Signal::Shell}, kNotReadyAfter, "motd\r\n~ # "),
        loginMode("FirstAppPrompt", {"app v1\r\nOK>"}, {Signal::App}, kReadyAfter, "app v1\r\nOK>"),
        loginMode("FirstAppPromptSplitOK", {"app v1\r\nO", "K>"}, {Signal::None, Signal::App},
                  kReadyAfter, "app v1\r\nOK>"),
        loginMode("OnlyTheMarkerThatEndsItsLineIsAPrompt", {"~ # login: "}, {Signal::Login},
                  kNotReadyAfter, "~ # login: "),
        loginMode("LastLoginLineIsNoLoginPrompt", {"Last login: Tue Dec 24 09:00 on ttyS0\r\n~ # "},
                  {Signal::Shell}, kNotReadyAfter, "Last login: Tue Dec 24 09:00 on ttyS0\r\n~ # "),
        loginMode("PromptAfterBlanksAndLineEnd", {"login:  \r\n"}, {Signal::Login}, kNotReadyAfter,
                  "login:  \r\n"),
        loginMode("LoginModeSearchesTheStoredText", {"log" + bytes({255, 241}) + "in: "},
                  {Signal::Login}, kNotReadyAfter, "login: "),
        // A prompt split by the library's own reads, after a banner of 253 or 255 bytes.
        loginMode("LoginPromptSplitAcrossReads", {std::string(253, 'b') + "log", "in: "},
                  {Signal::None, Signal::Login}, kNotReadyAfter, std::string(253, 'b') + "login: "),
        loginMode("ShellPromptAfterLongMotd", {std::string(255, 'm'), "\r\n~ # "},
                  {Signal::None, Signal::Shell}, kNotReadyAfter,
                  std::string(255, 'm') + "\r\n~ # "),
        loginMode("EachPromptOnlyOnce", {"login: ", "root\r\n", "Password: "},
                  {Signal::Login, Signal::None, Signal::Password}, kNotReadyAfter,
                  "login: root\r\nPassword: "),
        readyMode("PlainResponse", {"status: fine\r\nOK>"}, {Signal::App}, 0, kReadyAfter,
                  "status: fine\r\nOK>"),
        readyMode("ErrorAndPromptTogether", {"Error 7: bad value\r\nOK>"}, {Signal::App}, 7,
                  kReadyAfter, "Error 7: bad value\r\nOK>"),
        // A response ends at its prompt, however late it comes after the result line.
        readyMode("ErrorThenPromptLater", {"Error 7: bad value\r\n", "OK> "},
                  {Signal::None, Signal::App}, 7, kReadyAfter, "Error 7: bad value\r\nOK> "),
        readyMode("ResultLineWithinAListing", {"status\r\nErrors: 0\r\n", "Temp: 40\r\nOK> "},
                  {Signal::None, Signal::App}, 0, kReadyAfter,
                  "status\r\nErrors: 0\r\nTemp: 40\r\nOK> "),
        readyMode("ResultLineFarBeforeThePrompt",
                  {"Warning 4: x\r\n", kLongLine, kLongLine, "\r\nOK> "},
                  {Signal::None, Signal::None, Signal::None, Signal::App}, 4, kReadyAfter,
                  "Warning 4: x\r\n" + kLongLine + kLongLine + "\r\nOK> "),
        readyMode("ErrorBeatsWarning", {"Warning 3: x\r\nError 4: y\r\nOK>"}, {Signal::App}, 4,
                  kReadyAfter, "Warning 3: x\r\nError 4: y\r\nOK>"),
        readyMode("BytesAfterThePromptLeaveTheResponseWhole",
                  {"a long first response\r\nOK>", " ", "ab\r\nOK>", "Error 9: x\r\n", "SIGTERM"},
                  {Signal::App, Signal::None, Signal::None, Signal::None, Signal::None}, 0,
                  kReadyAfter, "a long first response\r\nOK>"),
        // The app can end while its last response waits for the caller.
        readyMode("ShellPromptWhileAResponseIsHeld", {"r\r\nOK>", "crash\r\n~ # "},
                  {Signal::App, Signal::Shell}, 0, kNotReadyAfter, "r\r\nOK>"),
        loginMode("FirstAppPromptHeldUntilCollected", {"app v1\r\nOK>", " login: "},
                  {Signal::App, Signal::None}, kReadyAfter, "app v1\r\nOK>"),
        readyMode("ShellPromptHeldUntilCollected", {"bye\r\n~ #", " ", "login: "},
                  {Signal::Shell, Signal::None, Signal::None}, 0, kNotReadyAfter, "bye\r\n~ #"),
        readyMode("CollectionMakesRoomForTheNext", {"one\r\nOK>", " ", "two\r\nOK>"},
                  {Signal::App, Signal::None, Signal::App}, 0, kReadyAfter, "two\r\nOK>", {1}),
        readyMode("WholeNumberBeforeTheColon", {"Error 123: x\r\nOK>"}, {Signal::App}, 123,
                  kReadyAfter, "Error 123: x\r\nOK>"),
        readyMode("ErrorWithoutDigit", {"Error: x\r\nOK>"}, {Signal::App}, -1, kReadyAfter,
                  "Error: x\r\nOK>"),
        readyMode("ErrorWithoutColonFallsToPrompt", {"Error x\r\nOK>"}, {Signal::App}, 0,
                  kReadyAfter, "Error x\r\nOK>"),
        readyMode("NegativeError", {"Error -12: x\r\nOK>"}, {Signal::App}, -12, kReadyAfter,
                  "Error -12: x\r\nOK>"),
        readyMode("Warning", {"Warning 3: low light\r\nOK>"}, {Signal::App}, 3, kReadyAfter,
                  "Warning 3: low light\r\nOK>"),
        readyMode("EngPrompt", {"eng mode\r\nENG>"}, {Signal::App}, 0, kReadyAfter,
                  "eng mode\r\nENG>"),
        readyMode("FactPrompt", {"FACT>"}, {Signal::App}, 0, kReadyAfter, "FACT>"),
        readyMode("ShellPromptInReadyMode", {"app_main: bye\r\n~ # "}, {Signal::Shell}, 0,
                  kNotReadyAfter, "app_main: bye\r\n~ # "),
        readyMode("ShellPromptAfterAResultLine", {"Warning 3: x\r\n", "~ # "},
                  {Signal::None, Signal::Shell}, 0, kNotReadyAfter, "Warning 3: x\r\n~ # "),
        firmwareQuits(readyMode("Sigterm", {"got SIGTERM\r\n"}, {Signal::App}, 0, kNotReadyAfter,
                                "got SIGTERM\r\n")),
        readyMode("ResultLineSplitAcrossChunks", {"Err", "or 5: x\r\nO", "K>"},
                  {Signal::None, Signal::None, Signal::App}, 5, kReadyAfter, "Error 5: x\r\nOK>"),
        readyMode("PromptAfterManyTelnetBytes", {kNops, kNops, kNops, "done\r\nOK>"},
                  {Signal::None, Signal::None, Signal::None, Signal::App}, 0, kReadyAfter,
                  "done\r\nOK>"),
        readyMode("NulBeforePrompt", {std::string("x\r\0\0OK>", 7)}, {Signal::App}, 0, kReadyAfter,
                  "x\rOK>")),
    [](const testing::TestParamInfo<RecognitionCase>& info) { return info.param.name; });

// Where a marker is a prompt: only blanks and terminal control sequences may follow it on its
// line. Each case feeds its chunks in order; the text is kept byte for byte either way.
struct PromptEndCase {
  const char* name;
  bool ready;
  std::vector<std::string> chunks;
  std::vector<Signal> signals;  // one per chunk
};

class PromptEnd : public TelnetFixture, public testing::WithParamInterface<PromptEndCase> {};

TEST_P(PromptEnd, OnlyBlanksAndControlSequencesFollowAPrompt) {
  const PromptEndCase& c = GetParam();
  state().cameraReady = c.ready ? 1 : 0;
  std::vector<Signal> signals;
  std::string sent;
  for (const std::string& text : c.chunks) {
    signals.push_back(chunk(text));
    sent += text;
  }
  EXPECT_EQ(signals, c.signals);
  EXPECT_EQ(bufferText(), sent);
}

constexpr Signal kNone = Signal::None;
const std::string kEsc = "\x1b";

INSTANTIATE_TEST_SUITE_P(
    Table, PromptEnd,
    testing::ValuesIn(std::vector<PromptEndCase>{
        // Login mode.
        {"CursorQueryAfterShellPrompt", false, {"~ # " + kEsc + "[6n"}, {Signal::Shell}},
        {"ColouredShellPrompt", false, {kEsc + "[1;32m~ #" + kEsc + "[0m "}, {Signal::Shell}},
        {"EscapeIncompleteAtTheEnd", false, {"~ # " + kEsc}, {Signal::Shell}},
        {"CsiIncompleteAtTheEnd", false, {"~ # " + kEsc + "[6", "n"}, {Signal::Shell, kNone}},
        {"SequenceInTheNextRead", false, {"~ #", " " + kEsc + "[6n"}, {Signal::Shell, kNone}},
        {"SequenceSplitBeforeThePrompt", false, {kEsc + "[1;3", "2m~ # "}, {kNone, Signal::Shell}},
        {"TitleEndedByBell", false, {"login: " + kEsc + "]0;cam\a"}, {Signal::Login}},
        {"TitleEndedByStringTerminator",
         false,
         {"Password: " + kEsc + "]0;cam" + kEsc + "\\"},
         {Signal::Password}},
        {"TitleIncompleteAtTheEnd", false, {"login: " + kEsc + "]0;ca"}, {Signal::Login}},
        {"TwoByteEscape", false, {"~ # " + kEsc + "7"}, {Signal::Shell}},
        {"SequenceThenLineEnd", false, {"login: " + kEsc + "[K\r\n"}, {Signal::Login}},
        {"TextAfterTheSequence", false, {"~ # " + kEsc + "[6n app_main\r\n"}, {kNone}},
        {"MalformedCsi", false, {"~ # " + kEsc + "[6\x01"}, {kNone}},
        {"EscapeBeforeAControlByte", false, {"~ # " + kEsc + "\x01"}, {kNone}},
        {"MarkerMidLine", false, {"1  ~ # app_main\r\n"}, {kNone}},
        {"AppPromptThenEraseLine", false, {"app v1\r\nOK> " + kEsc + "[K"}, {Signal::App}},
        // Ready mode: the same rule for every prompt.
        {"EraseLineAfterAppPrompt", true, {"status\r\nOK> " + kEsc + "[K"}, {Signal::App}},
        {"ColouredEngPrompt", true, {"eng\r\nENG>" + kEsc + "[0m "}, {Signal::App}},
        {"FactPromptThenCursorShown", true, {"fact\r\nFACT> " + kEsc + "[?25h"}, {Signal::App}},
        {"ShellPromptThenCursorQuery", true, {"bye\r\n~ # " + kEsc + "[6n"}, {Signal::Shell}},
        {"PromptNamesInAListing",
         true,
         {"help\r\nmodes: the OK> prompt is normal, ENG> is engineering\r\n", "more\r\nOK> "},
         {kNone, Signal::App}},
        {"ShellMarkerInAListing",
         true,
         {"ps\r\n1  ~ # app_main\r\n", "OK> "},
         {kNone, Signal::App}},
        // The whole marker must lie inside the last 500 bytes received.
        {"MarkerAtTheWindowsStart", true, {"x\r\nOK>" + std::string(497, ' ')}, {Signal::App}},
        {"MarkerPartlyBeforeTheWindow", true, {"x\r\nOK>" + std::string(498, ' ')}, {kNone}}}),
    [](const testing::TestParamInfo<PromptEndCase>& info) { return info.param.name; });

// While a response is held, a shell marker inside a line does not end the app.
TEST_F(TelnetFixture, HeldResponseIgnoresAShellMarkerMidLine) {
  state().cameraReady = 1;
  ASSERT_EQ(chunk("one\r\nOK>"), Signal::App);
  EXPECT_EQ(chunk(" ps\r\n1  ~ # app_main\r\n"), Signal::None);
  EXPECT_EQ(state().cameraReady.load(), 1);
  EXPECT_EQ(chunk("~ # " + kEsc + "[6n"), Signal::Shell);
  EXPECT_EQ(state().cameraReady.load(), 0);
}

// A response longer than rxBuffer keeps what fits, terminated, and still ends at its prompt.
TEST_F(TelnetFixture, LongResponseKeepsWhatFitsAndEndsAtItsPrompt) {
  struct Case {
    size_t filler;
    const char* ending;
    int notStored;
  };
  for (const Case& c :
       {Case{.filler = 6397, .ending = "OK>", .notStored = 1},
        Case{.filler = 6396, .ending = "OK>", .notStored = 0},
        Case{.filler = 20000, .ending = "\r\nOK> ", .notStored = 13607},
        Case{.filler = 20000, .ending = "Error 8: late\r\nOK> ", .notStored = 13620}}) {
    SetUp();
    state().cameraReady = 1;
    const std::string response = std::string(c.filler, 'f') + c.ending;
    std::vector<telnet::Signal> signals;
    for (size_t at = 0; at < response.size(); at += 256)
      signals.push_back(chunk(response.substr(at, 256)));
    EXPECT_EQ(signals.back(), Signal::App) << c.filler;
    EXPECT_EQ(std::count(signals.begin(), signals.end(), Signal::App), 1) << c.filler;
    EXPECT_EQ(bufferText(), response.substr(0, camera::kRxBufferSize - 1)) << c.filler;
    EXPECT_EQ(state().cmdResult.load(), std::string(c.ending).find("Error 8") == 0 ? 8 : 0);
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
      {.password = "s3cret-pw", .echo = {"s3cret-pw\r\n"}},
      {.password = "s3cret-pw", .echo = {"s3cr", "et-pw\r\n"}},
      {.password = "s3cret-pw", .echo = {"s", "3", "c", "r", "e", "t", "-", "p", "w", "\r", "\n"}},
      {.password = "s3cret-pw", .echo = {"*********\r\n"}},
      {.password = "s3cret-pw", .echo = {" ", "s3cret-pw", "\r\n"}},
      {.password = "ab~ #cd", .echo = {"ab~ #", "cd\r\n"}},
      {.password = "login: x", .echo = {"login: ", "x\r\n"}},
      {.password = "xK> ", .echo = {"xK> ", "\r\n"}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::strncpy(state().echoOf, c.password, sizeof state().echoOf - 1);
    ASSERT_EQ(chunk("Password:"), Signal::Password);
    for (const std::string& part : c.echo) EXPECT_EQ(chunk(part), Signal::None) << c.password;
    EXPECT_EQ(chunk("Welcome\r\n~ # "), Signal::Shell);
    const std::string expected =
        c.echo.front() == " " ? "Password: \r\nWelcome\r\n~ # " : "Password:\r\nWelcome\r\n~ # ";
    EXPECT_EQ(bufferText(), expected) << c.password;
    EXPECT_EQ(std::string(state().echoOf), "") << "wiped once the shell is reached";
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
  state().cameraReady = 1;
  ASSERT_EQ(chunk("text\r\nOK>"), Signal::App);
  replies().clear();
  total_ = 200;
  EXPECT_EQ(chunk("x" + bytes({255, 253, 1}) + "y"), Signal::None);
  EXPECT_EQ(replies(), std::vector<std::string>{bytes({255, 252, 1})});
  EXPECT_EQ(bufferText(), "text\r\nOK>");
  EXPECT_EQ(total_, 0);  // nothing was stored, so nothing counts against the budget
}

TEST_F(TelnetFixture, WarningsStopBeingCountedAtTheLimit) {
  state().cameraReady = 1;
  state().warningCount = telnet::kWarningLimit;
  ASSERT_EQ(chunk("warning: a\r\nOK>"), Signal::App);
  EXPECT_EQ(state().warningCount.load(), telnet::kWarningLimit);
  EXPECT_EQ(state().warningLimitReached.load(), 1);
}

TEST_F(TelnetFixture, WarningsAreCountedUntilTheLimit) {
  state().cameraReady = 1;
  state().warningCount = 999;
  ASSERT_EQ(chunk("warning: a\r\nwarning: b\r\nwarning: c\r\nOK>"), Signal::App);
  EXPECT_EQ(state().warningCount.load(), 1002);
  EXPECT_EQ(state().warningLimitReached.load(), 0);
  camera::clearRxBuffer(session());
  ASSERT_EQ(chunk("warning: d\r\nOK>"), Signal::App);
  EXPECT_EQ(state().warningCount.load(), 1002);
  EXPECT_EQ(state().warningLimitReached.load(), 1);
}

TEST_F(TelnetFixture, CompletionRewindsCursorAndTotal) {
  state().cameraReady = 1;
  ASSERT_EQ(chunk("text\r\nOK>"), Signal::App);
  EXPECT_EQ(state().rxCursor, state().rxBuffer);
  EXPECT_EQ(total_, 0);
  collect();
  total_ = 7;
  ASSERT_EQ(chunk("partial"), Signal::None);
  EXPECT_EQ(total_, 7);  // the budget is the worker's: recognition only resets it
}

struct ParseCase {
  const char* name;
  const char* text;
  int expected;
};

class ParseAtColon : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAtColon, ReadsTheNumberBeforeTheColon) {
  const std::string text = GetParam().text;
  const size_t colon = text.find(':', text.find_first_of("EW") + 1);
  EXPECT_EQ(telnet::parseAtColon(text, colon), GetParam().expected) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseAtColon,
    testing::Values(
        ParseCase{.name = "TwoDigits", .text = "Error 12: x", .expected = 12},
        ParseCase{.name = "OneDigit", .text = "Error 5: x", .expected = 5},
        ParseCase{.name = "ThreeDigits", .text = "Error 123: x", .expected = 123},
        ParseCase{.name = "NothingAfterTheWord", .text = "Error:", .expected = -1},
        ParseCase{.name = "NumberAfterTheColon", .text = "Error: 5", .expected = 0},
        ParseCase{.name = "Negative", .text = "Error -5: x", .expected = -5},
        ParseCase{.name = "NegativeTwoDigits", .text = "Error -12: x", .expected = -12},
        ParseCase{.name = "PlusSign", .text = "Error +7: x", .expected = 7},
        ParseCase{.name = "BlankBeforeTheColon", .text = "Error 12 : x", .expected = 12},
        ParseCase{
            .name = "TooLargeIsClamped", .text = "Error 99999999999: x", .expected = 2147483647},
        ParseCase{.name = "ErrorsLine", .text = "Errors: 0", .expected = 0},
        ParseCase{.name = "Warning", .text = "Warning 1:", .expected = 1},
        ParseCase{.name = "NumberOnALaterLine", .text = "Error: none\r\nlater 7", .expected = 0}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(CountWarnings, CountsEveryOccurrence) {
  EXPECT_EQ(telnet::countWarnings(""), 0);
  EXPECT_EQ(telnet::countWarnings("warning:warning:"), 2);
  EXPECT_EQ(telnet::countWarnings("Warning: x warning x warning:"), 1);
}

}  // namespace
