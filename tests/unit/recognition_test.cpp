#include <algorithm>
#include <string>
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
        RecognitionCase{.name = "LoginPrompt",
                        .ready = false,
                        .chunks = {"Welcome\r\nlogin: "},
                        .signals = {Signal::Login},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "Welcome\r\nlogin: "},
        RecognitionCase{.name = "PasswordPrompt",
                        .ready = false,
                        .chunks = {"Password: "},
                        .signals = {Signal::Password},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "Password: "},
        RecognitionCase{.name = "ShellPrompt",
                        .ready = false,
                        .chunks = {"motd\r\n~ # "},
                        .signals = {Signal::Shell},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "motd\r\n~ # "},
        RecognitionCase{.name = "FirstAppPrompt",
                        .ready = false,
                        .chunks = {"app v1\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = 99,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "app v1\r\nOK>"},
        RecognitionCase{.name = "FirstAppPromptSplitOK",
                        .ready = false,
                        .chunks = {"app v1\r\nO", "K>"},
                        .signals = {Signal::None, Signal::App},
                        .cmdResult = 99,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "app v1\r\nOK>"},
        RecognitionCase{.name = "OnlyTheMarkerThatEndsItsLineIsAPrompt",
                        .ready = false,
                        .chunks = {"~ # login: "},
                        .signals = {Signal::Login},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "~ # login: "},
        RecognitionCase{.name = "LastLoginLineIsNoLoginPrompt",
                        .ready = false,
                        .chunks = {"Last login: Tue Dec 24 09:00 on ttyS0\r\n~ # "},
                        .signals = {Signal::Shell},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "Last login: Tue Dec 24 09:00 on ttyS0\r\n~ # "},
        RecognitionCase{.name = "PromptAfterBlanksAndLineEnd",
                        .ready = false,
                        .chunks = {"login:  \r\n"},
                        .signals = {Signal::Login},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "login:  \r\n"},
        RecognitionCase{.name = "LoginModeSearchesTheStoredText",
                        .ready = false,
                        .chunks = {"log" + bytes({255, 241}) + "in: "},
                        .signals = {Signal::Login},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "login: "},
        // A prompt split by the library's own reads, after a banner of 253 or 255 bytes.
        RecognitionCase{.name = "LoginPromptSplitAcrossReads",
                        .ready = false,
                        .chunks = {std::string(253, 'b') + "log", "in: "},
                        .signals = {Signal::None, Signal::Login},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = std::string(253, 'b') + "login: "},
        RecognitionCase{.name = "ShellPromptAfterLongMotd",
                        .ready = false,
                        .chunks = {std::string(255, 'm'), "\r\n~ # "},
                        .signals = {Signal::None, Signal::Shell},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = std::string(255, 'm') + "\r\n~ # "},
        RecognitionCase{.name = "EachPromptOnlyOnce",
                        .ready = false,
                        .chunks = {"login: ", "root\r\n", "Password: "},
                        .signals = {Signal::Login, Signal::None, Signal::Password},
                        .cmdResult = 99,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "login: root\r\nPassword: "},
        RecognitionCase{.name = "PlainResponse",
                        .ready = true,
                        .chunks = {"status: fine\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "status: fine\r\nOK>"},
        RecognitionCase{.name = "ErrorAndPromptTogether",
                        .ready = true,
                        .chunks = {"Error 7: bad value\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = 7,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Error 7: bad value\r\nOK>"},
        // A response ends at its prompt, however late it comes after the result line.
        RecognitionCase{.name = "ErrorThenPromptLater",
                        .ready = true,
                        .chunks = {"Error 7: bad value\r\n", "OK> "},
                        .signals = {Signal::None, Signal::App},
                        .cmdResult = 7,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Error 7: bad value\r\nOK> "},
        RecognitionCase{.name = "ResultLineWithinAListing",
                        .ready = true,
                        .chunks = {"status\r\nErrors: 0\r\n", "Temp: 40\r\nOK> "},
                        .signals = {Signal::None, Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "status\r\nErrors: 0\r\nTemp: 40\r\nOK> "},
        RecognitionCase{.name = "ResultLineFarBeforeThePrompt",
                        .ready = true,
                        .chunks = {"Warning 4: x\r\n", kLongLine, kLongLine, "\r\nOK> "},
                        .signals = {Signal::None, Signal::None, Signal::None, Signal::App},
                        .cmdResult = 4,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Warning 4: x\r\n" + kLongLine + kLongLine + "\r\nOK> "},
        RecognitionCase{.name = "ErrorBeatsWarning",
                        .ready = true,
                        .chunks = {"Warning 3: x\r\nError 4: y\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = 4,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Warning 3: x\r\nError 4: y\r\nOK>"},
        RecognitionCase{
            .name = "BytesAfterThePromptLeaveTheResponseWhole",
            .ready = true,
            .chunks = {"a long first response\r\nOK>", " ", "ab\r\nOK>", "Error 9: x\r\n",
                       "SIGTERM"},
            .signals = {Signal::App, Signal::None, Signal::None, Signal::None, Signal::None},
            .cmdResult = 0,
            .cameraReady = 1,
            .firmwareQuit = 0,
            .bufferText = "a long first response\r\nOK>"},
        // The app can end while its last response waits for the caller.
        RecognitionCase{.name = "ShellPromptWhileAResponseIsHeld",
                        .ready = true,
                        .chunks = {"r\r\nOK>", "crash\r\n~ # "},
                        .signals = {Signal::App, Signal::Shell},
                        .cmdResult = 0,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "r\r\nOK>"},
        RecognitionCase{.name = "FirstAppPromptHeldUntilCollected",
                        .ready = false,
                        .chunks = {"app v1\r\nOK>", " login: "},
                        .signals = {Signal::App, Signal::None},
                        .cmdResult = 99,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "app v1\r\nOK>"},
        RecognitionCase{.name = "ShellPromptHeldUntilCollected",
                        .ready = true,
                        .chunks = {"bye\r\n~ #", " ", "login: "},
                        .signals = {Signal::Shell, Signal::None, Signal::None},
                        .cmdResult = 0,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "bye\r\n~ #"},
        RecognitionCase{.name = "CollectionMakesRoomForTheNext",
                        .ready = true,
                        .chunks = {"one\r\nOK>", " ", "two\r\nOK>"},
                        .signals = {Signal::App, Signal::None, Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "two\r\nOK>",
                        .collectAfter = {1}},
        RecognitionCase{.name = "WholeNumberBeforeTheColon",
                        .ready = true,
                        .chunks = {"Error 123: x\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = 123,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Error 123: x\r\nOK>"},
        RecognitionCase{.name = "ErrorWithoutDigit",
                        .ready = true,
                        .chunks = {"Error: x\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = -1,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Error: x\r\nOK>"},
        RecognitionCase{.name = "ErrorWithoutColonFallsToPrompt",
                        .ready = true,
                        .chunks = {"Error x\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Error x\r\nOK>"},
        RecognitionCase{.name = "NegativeError",
                        .ready = true,
                        .chunks = {"Error -12: x\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = -12,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Error -12: x\r\nOK>"},
        RecognitionCase{.name = "Warning",
                        .ready = true,
                        .chunks = {"Warning 3: low light\r\nOK>"},
                        .signals = {Signal::App},
                        .cmdResult = 3,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Warning 3: low light\r\nOK>"},
        RecognitionCase{.name = "EngPrompt",
                        .ready = true,
                        .chunks = {"eng mode\r\nENG>"},
                        .signals = {Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "eng mode\r\nENG>"},
        RecognitionCase{.name = "FactPrompt",
                        .ready = true,
                        .chunks = {"FACT>"},
                        .signals = {Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "FACT>"},
        RecognitionCase{.name = "ShellPromptInReadyMode",
                        .ready = true,
                        .chunks = {"app_main: bye\r\n~ # "},
                        .signals = {Signal::Shell},
                        .cmdResult = 0,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "app_main: bye\r\n~ # "},
        RecognitionCase{.name = "ShellPromptAfterAResultLine",
                        .ready = true,
                        .chunks = {"Warning 3: x\r\n", "~ # "},
                        .signals = {Signal::None, Signal::Shell},
                        .cmdResult = 0,
                        .cameraReady = 0,
                        .firmwareQuit = 0,
                        .bufferText = "Warning 3: x\r\n~ # "},
        RecognitionCase{.name = "Sigterm",
                        .ready = true,
                        .chunks = {"got SIGTERM\r\n"},
                        .signals = {Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 0,
                        .firmwareQuit = 1,
                        .bufferText = "got SIGTERM\r\n"},
        RecognitionCase{.name = "ResultLineSplitAcrossChunks",
                        .ready = true,
                        .chunks = {"Err", "or 5: x\r\nO", "K>"},
                        .signals = {Signal::None, Signal::None, Signal::App},
                        .cmdResult = 5,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "Error 5: x\r\nOK>"},
        RecognitionCase{.name = "PromptAfterManyTelnetBytes",
                        .ready = true,
                        .chunks = {kNops, kNops, kNops, "done\r\nOK>"},
                        .signals = {Signal::None, Signal::None, Signal::None, Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "done\r\nOK>"},
        RecognitionCase{.name = "NulBeforePrompt",
                        .ready = true,
                        .chunks = {std::string("x\r\0\0OK>", 7)},
                        .signals = {Signal::App},
                        .cmdResult = 0,
                        .cameraReady = 1,
                        .firmwareQuit = 0,
                        .bufferText = "x\rOK>"}),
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
  session().cameraReady = c.ready ? 1 : 0;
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
    testing::Values(
        // Login mode.
        PromptEndCase{
            "CursorQueryAfterShellPrompt", false, {"~ # " + kEsc + "[6n"}, {Signal::Shell}},
        PromptEndCase{
            "ColouredShellPrompt", false, {kEsc + "[1;32m~ #" + kEsc + "[0m "}, {Signal::Shell}},
        PromptEndCase{"EscapeIncompleteAtTheEnd", false, {"~ # " + kEsc}, {Signal::Shell}},
        PromptEndCase{
            "CsiIncompleteAtTheEnd", false, {"~ # " + kEsc + "[6", "n"}, {Signal::Shell, kNone}},
        PromptEndCase{
            "SequenceInTheNextRead", false, {"~ #", " " + kEsc + "[6n"}, {Signal::Shell, kNone}},
        PromptEndCase{"SequenceSplitBeforeThePrompt",
                      false,
                      {kEsc + "[1;3", "2m~ # "},
                      {kNone, Signal::Shell}},
        PromptEndCase{"TitleEndedByBell", false, {"login: " + kEsc + "]0;cam\a"}, {Signal::Login}},
        PromptEndCase{"TitleEndedByStringTerminator",
                      false,
                      {"Password: " + kEsc + "]0;cam" + kEsc + "\\"},
                      {Signal::Password}},
        PromptEndCase{
            "TitleIncompleteAtTheEnd", false, {"login: " + kEsc + "]0;ca"}, {Signal::Login}},
        PromptEndCase{"TwoByteEscape", false, {"~ # " + kEsc + "7"}, {Signal::Shell}},
        PromptEndCase{"SequenceThenLineEnd", false, {"login: " + kEsc + "[K\r\n"}, {Signal::Login}},
        PromptEndCase{"TextAfterTheSequence", false, {"~ # " + kEsc + "[6n app_main\r\n"}, {kNone}},
        PromptEndCase{"MalformedCsi", false, {"~ # " + kEsc + "[6\x01"}, {kNone}},
        PromptEndCase{"EscapeBeforeAControlByte", false, {"~ # " + kEsc + "\x01"}, {kNone}},
        PromptEndCase{"MarkerMidLine", false, {"1  ~ # app_main\r\n"}, {kNone}},
        PromptEndCase{
            "AppPromptThenEraseLine", false, {"app v1\r\nOK> " + kEsc + "[K"}, {Signal::App}},
        // Ready mode: the same rule for every prompt.
        PromptEndCase{
            "EraseLineAfterAppPrompt", true, {"status\r\nOK> " + kEsc + "[K"}, {Signal::App}},
        PromptEndCase{"ColouredEngPrompt", true, {"eng\r\nENG>" + kEsc + "[0m "}, {Signal::App}},
        PromptEndCase{
            "FactPromptThenCursorShown", true, {"fact\r\nFACT> " + kEsc + "[?25h"}, {Signal::App}},
        PromptEndCase{
            "ShellPromptThenCursorQuery", true, {"bye\r\n~ # " + kEsc + "[6n"}, {Signal::Shell}},
        PromptEndCase{
            "PromptNamesInAListing",
            true,
            {"help\r\nmodes: the OK> prompt is normal, ENG> is engineering\r\n", "more\r\nOK> "},
            {kNone, Signal::App}},
        PromptEndCase{"ShellMarkerInAListing",
                      true,
                      {"ps\r\n1  ~ # app_main\r\n", "OK> "},
                      {kNone, Signal::App}},
        // The whole marker must lie inside the last 500 bytes received.
        PromptEndCase{
            "MarkerAtTheWindowsStart", true, {"x\r\nOK>" + std::string(497, ' ')}, {Signal::App}},
        PromptEndCase{
            "MarkerPartlyBeforeTheWindow", true, {"x\r\nOK>" + std::string(498, ' ')}, {kNone}}),
    [](const testing::TestParamInfo<PromptEndCase>& info) { return info.param.name; });

// While a response is held, a shell marker inside a line does not end the app.
TEST_F(TelnetFixture, HeldResponseIgnoresAShellMarkerMidLine) {
  session().cameraReady = 1;
  ASSERT_EQ(chunk("one\r\nOK>"), Signal::App);
  EXPECT_EQ(chunk(" ps\r\n1  ~ # app_main\r\n"), Signal::None);
  EXPECT_EQ(session().cameraReady.load(), 1);
  EXPECT_EQ(chunk("~ # " + kEsc + "[6n"), Signal::Shell);
  EXPECT_EQ(session().cameraReady.load(), 0);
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
    session().cameraReady = 1;
    const std::string response = std::string(c.filler, 'f') + c.ending;
    std::vector<telnet::Signal> signals;
    for (size_t at = 0; at < response.size(); at += 256)
      signals.push_back(chunk(response.substr(at, 256)));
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

TEST_F(TelnetFixture, WarningsStopBeingCountedAtTheLimit) {
  session().cameraReady = 1;
  session().warningCount = telnet::kWarningLimit;
  ASSERT_EQ(chunk("warning: a\r\nOK>"), Signal::App);
  EXPECT_EQ(session().warningCount.load(), telnet::kWarningLimit);
  EXPECT_EQ(session().warningLimitReached.load(), 1);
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
