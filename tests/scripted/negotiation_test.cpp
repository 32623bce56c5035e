// Negotiation with a telnet stack that answers every request it gets.
#include "scripted_fixture.h"

namespace {

constexpr char kIac = '\xff', kWill = '\xfb', kDo = '\xfd';

TEST_F(ScriptedTest, BouncingPeerDoesNotLoop) {
  scripted::Script script;
  // A peer that asks for everything and then answers every DO with WILL, every WILL with DO.
  script.send(
      {kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 1, kIac, kDo, 1, kIac, kDo, 24, kIac, kDo, 31});
  script.pause(milliseconds(300));
  script.send("\r\nlogin: ").expect(kLogin).send("\r\nPassword: ").expect(kPassword);
  script.send("\r\n~ # ").expect("app_main").send("\r\nready\r\nOK> ");
  script.expect("status").send("status\r\nfine\r\nOK> ");
  politeEnd(script);
  play({script}, scripted::Options{.bounceNegotiation = true});
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_EQ(message(), "status\r\nfine\r\nOK> ");
  EXPECT_EQ(disconnect(), 0) << message();
  // Each option settles after a few replies; a loop would send thousands.
  EXPECT_LT(scripted_->telnetCommands().size(), 30u);
}

}  // namespace
