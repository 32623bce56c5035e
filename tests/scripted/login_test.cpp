// The login dialogue with cameras whose prompts come split, late, repeated or echoed.
#include "scripted_fixture.h"

namespace {

constexpr const char* kLoginFailure =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check login info.\n";

// The road to app_main with the given texts before the login prompt and the shell prompt.
scripted::Script loginWith(const std::string& banner, const std::string& motd) {
  scripted::Script script;
  script.send(banner + "login: ").expect(kLogin).send("\r\nPassword: ").expect(kPassword);
  script.send("\r\n" + motd + "~ # ").expect("app_main").send("\r\nready\r\nOK> ");
  return script;
}

struct PromptCase {
  const char* name;
  std::string banner;
  std::string motd;
};

class LoginPrompts : public ScriptedTest, public testing::WithParamInterface<PromptCase> {};

TEST_P(LoginPrompts, AreFoundWhereverTheReadsSplitThem) {
  const PromptCase& c = GetParam();
  scripted::Script script = loginWith(c.banner, c.motd);
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_TRUE(contains(message(), c.banner + "login: ")) << message();
  EXPECT_TRUE(contains(message(), c.motd + "~ # ")) << message();
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(scripted_->lines(), (Lines{kLogin, kPassword, "app_main", "bye", "exit", ""}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginPrompts,
    testing::Values(
        // The library reads 256 bytes at a time: these put a prompt across two reads (the
        // motd follows the two bytes that end the password line).
        PromptCase{.name = "BannerOf253Bytes", .banner = std::string(253, 'b'), .motd = ""},
        PromptCase{.name = "MotdOf255Bytes", .banner = "", .motd = std::string(253, 'm')},
        PromptCase{.name = "LongMotd", .banner = "", .motd = std::string(3000, 'm') + "\r\n"},
        // A "login:" that is not a prompt: something else follows it on its line.
        PromptCase{.name = "LastLoginLine",
                   .banner = "",
                   .motd = "Last login: Tue Dec 24 09:00 on ttyS0\r\n"}),
    [](const testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

// Shells with line editing follow their prompt with terminal control sequences: busybox ash
// asks for the cursor position, others colour the prompt or erase the rest of the line. The
// whole session works, and the caller gets those bytes as they came.
TEST_F(ScriptedTest, PromptsFollowedByControlSequences) {
  struct Case {
    const char* shellPrompt;
    const char* appPrompt;
  };
  for (const Case& c : {Case{"~ # \x1b[6n", "OK> "}, Case{"\x1b[1;32m~ #\x1b[0m ", "OK> \x1b[K"},
                        Case{"~ # \x1b]0;camera\a", "\x1b[1mOK>\x1b[0m "}}) {
    SCOPED_TRACE(c.shellPrompt);
    scripted::Script script;
    script.send("login: ").expect(kLogin).send("\r\nPassword: ").expect(kPassword);
    script.send(std::string("\r\n") + c.shellPrompt).expect("app_main");
    script.send(std::string("\r\nready\r\n") + c.appPrompt);
    script.expect("status").send(std::string("status\r\nError 4: busy\r\n") + c.appPrompt);
    script.expect("bye").send(std::string("bye\r\n") + c.shellPrompt);
    script.expect("exit").expect("").send("logout\r\n").close();
    play({script});
    ASSERT_EQ(connect(), 0) << message();
    EXPECT_TRUE(
        contains(message(), std::string("\r\n") + c.shellPrompt + "\r\nready\r\n" + c.appPrompt))
        << message();
    EXPECT_EQ(command("status"), 4) << message();
    EXPECT_EQ(message(), std::string("status\r\nError 4: busy\r\n") + c.appPrompt);
    EXPECT_EQ(disconnect(), 0) << message();
    EXPECT_EQ(message(), std::string("bye\r\n") + c.shellPrompt);
    EXPECT_EQ(scripted_->lines(),
              (Lines{kLogin, kPassword, "app_main", "status", "bye", "exit", ""}));
    scripted_.reset();
  }
}

// After one refused password the second login succeeds, with a "Last login:" line before the
// shell prompt.
TEST_F(ScriptedTest, SecondLoginAfterARefusedPasswordSucceeds) {
  scripted::Script script;
  script.send("login: ").expect(kLogin).send("\r\nPassword: ").expect(kPassword);
  script.send("\r\nLogin incorrect\r\nlogin: ").expect(kLogin).send("\r\nPassword: ");
  script.expect(kPassword).send("\r\nLast login: Tue Dec 24 09:00 on ttyS0\r\n~ # ");
  script.expect("app_main").send("\r\nready\r\nOK> ");
  politeEnd(script);
  play({script});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(scripted_->lines(),
            (Lines{kLogin, kPassword, kLogin, kPassword, "app_main", "bye", "exit", ""}));
}

// A camera that answers every password with the password prompt again: two passwords, then
// the login failure.
TEST_F(ScriptedTest, RepeatedPasswordPromptsEndWithTheLoginFailure) {
  scripted::Script script;
  script.send("login: ").expect(kLogin);
  script.send("\r\nPassword: ").expect(kPassword);
  script.send("\r\nPassword: ").expect(kPassword);
  script.send("\r\nPassword: ").awaitClose();
  play({script});
  EXPECT_EQ(connect(), CAMERA_ERR_ARG_INVALID) << message();
  EXPECT_STREQ(message_, kLoginFailure);
  EXPECT_EQ(scripted_->lines(), (Lines{kLogin, kPassword, kPassword}));
  expectNothingLeft();
}

// A shell that echoes what is typed at "Password:" never puts the password into connect's text.
TEST_F(ScriptedTest, EchoedPasswordNeverReachesTheText) {
  const std::string pw = kPassword;
  const std::vector<std::vector<std::string>> echoes = {
      {pw + "\r\n"},
      {pw.substr(0, 4), pw.substr(4) + "\r\n"},
      [&] {
        std::vector<std::string> bytes;
        for (char c : pw) bytes.emplace_back(1, c);
        bytes.emplace_back("\r\n");
        return bytes;
      }(),
      {std::string(pw.size(), '*') + "\r\n"},
  };
  for (const auto& echo : echoes) {
    scripted::Script script;
    script.send("login: ").expect(kLogin).send("root\r\nPassword: ").expect(kPassword);
    for (const std::string& part : echo) script.send(part).pause(milliseconds(20));
    script.send("Welcome\r\n~ # ").expect("app_main").send("app_main\r\nready\r\nOK> ");
    politeEnd(script);
    play({script});
    ASSERT_EQ(connect(), 0) << message();
    EXPECT_FALSE(contains(message(), pw)) << message();
    EXPECT_FALSE(contains(message(), "s3c")) << message();
    EXPECT_EQ(message(), "login: root\r\nPassword: \r\nWelcome\r\n~ # app_main\r\nready\r\nOK> ");
    EXPECT_EQ(disconnect(), 0) << message();
    scripted_.reset();
  }
}

}  // namespace
