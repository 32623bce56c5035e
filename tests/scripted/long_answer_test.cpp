// Answers longer than the message buffer, and a camera that never stops talking.
#include "scripted_fixture.h"

namespace {

constexpr const char* kCutNotice = "Info: Response longer than the message buffer; ";
constexpr const char* kQuitNotice =
    "Info: Camera firmware quitted at command: crash \nCamera control dll will clean up sys "
    "resouces, please reconnect to the camera when it is up.\n";

// A response of exactly the buffer's size, and far longer ones: the session stays, the text
// keeps what fits and says that it was cut, and the next command gets its own answer.
TEST_F(ScriptedTest, LongResponsesKeepTheSession) {
  for (const size_t length : {size_t{6400}, size_t{6401}, size_t{20000}, size_t{200000}}) {
    const std::string answer = std::string(length - 3, 'f') + "OK>";
    scripted::Script script = loggedIn();
    script.expect("dump").send(answer).expect("version").send("version 1.0\r\nOK> ");
    politeEnd(script);
    play({script});
    ASSERT_EQ(connect(), 0) << message();
    EXPECT_EQ(command("dump"), 0) << message().substr(0, 200);
    EXPECT_EQ(message().rfind(std::string(100, 'f'), 0), 0u);
    EXPECT_TRUE(contains(message(), kCutNotice)) << length;
    EXPECT_LT(message().size(), static_cast<size_t>(CAMERA_MESSAGE_SIZE));
    EXPECT_EQ(command("version"), 0) << message();
    EXPECT_EQ(message(), "version 1.0\r\nOK> ");
    EXPECT_EQ(disconnect(), 0) << message();
    scripted_.reset();
  }
}

// "SIGTERM" at the end of a response that fills the buffer: the notice that the session ended
// is never cut.
TEST_F(ScriptedTest, QuitNoticeAfterAFullResponseIsWhole) {
  scripted::Script script = loggedIn();
  script.expect("crash").send(std::string(7000, 'x') + "\r\nSIGTERM\r\n").awaitClose();
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("crash"), 0) << message().substr(0, 200);
  const std::string text = message();
  ASSERT_GE(text.size(), std::string(kQuitNotice).size());
  EXPECT_EQ(text.substr(text.size() - std::string(kQuitNotice).size()), kQuitNotice);
  EXPECT_TRUE(contains(text, kCutNotice));
  expectNothingLeft();
}

// A camera that sends without end and never prompts: the command ends with its time-out and
// the session stays for disconnect.
TEST_F(ScriptedTest, EndlessAnswerEndsWithTheTimeLimit) {
  scripted::Script script = loggedIn();
  script.expect("stream");
  for (int i = 0; i < 40; ++i) script.send(std::string(16384, 's')).pause(milliseconds(75));
  script.send("\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("stream", 2000), CAMERA_ERR_TIMEOUT) << message();
  EXPECT_TRUE(camera::sessionExists(camera::defaultSession()));
  EXPECT_EQ(disconnect(10000), 0) << message();
}

}  // namespace
