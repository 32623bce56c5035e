// The password is masked in the received stream, also when its echo is split across chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/redaction.h"

namespace {

constexpr const char* kSecret = "s3cr3t!";

// Feeds `chunks` in order and returns each chunk's rendering, then the flush's.
std::vector<std::string> feedAll(trace::Redaction& redaction,
                                 const std::vector<std::string>& chunks) {
  trace::TelnetText text;
  std::vector<std::string> shown;
  for (const std::string& chunk : chunks) {
    std::string out;
    redaction.feed(reinterpret_cast<const unsigned char*>(chunk.data()),
                   static_cast<int>(chunk.size()), text, out);
    text.endLine(out);
    shown.push_back(out);
  }
  std::string out;
  redaction.flush(text, out);
  text.endLine(out);
  shown.push_back(out);
  return shown;
}

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> shown;  // per chunk, then the flush
};

class RedactionSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(RedactionSplit, SecretNeverShown) {
  trace::Redaction redaction;
  ASSERT_TRUE(redaction.add(kSecret));
  const std::vector<std::string> shown = feedAll(redaction, GetParam().chunks);
  EXPECT_EQ(shown, GetParam().shown);
  for (const std::string& line : shown) {
    EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
    EXPECT_EQ(line.find("r3t"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactionSplit,
    testing::Values(
        SplitCase{
            "WholeEcho", {"Password: s3cr3t!\r\n"}, {"\"Password: \" <hidden> \"<CR><LF>\"", ""}},
        SplitCase{"EchoSplitInTwo",
                  {"Password: s3c", "r3t!\r\n~ # "},
                  {"\"Password: \"", "<hidden> \"<CR><LF>~ # \"", ""}},
        SplitCase{"EchoByteByByte",
                  {"s", "3", "c", "r", "3", "t", "!", "\r\n"},
                  {"", "", "", "", "", "", "<hidden>", "\"<CR><LF>\"", ""}},
        SplitCase{"EchoSplitAfterOneByte", {"xs", "3cr3t!y"}, {"\"x\"", "<hidden> \"y\"", ""}},
        SplitCase{
            "StartThatDoesNotGoOnIsShownLate", {"abs3c", "ond"}, {"\"ab\"", "\"s3cond\"", ""}},
        SplitCase{"EchoOfStarsIsShown",
                  {"Password: ", "*******\r\n"},
                  {"\"Password: \"", "\"*******<CR><LF>\"", ""}},
        SplitCase{"TwoEchoes", {"s3cr3t!s3cr3t!"}, {"<hidden> <hidden>", ""}},
        SplitCase{"PartialEchoAtTheEndIsMaskedOnFlush",
                  {"Password: s3cr"},
                  {"\"Password: \"", "<hidden>"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(Redaction, TelnetCommandsAroundTheEchoStillDecode) {
  trace::Redaction redaction;
  ASSERT_TRUE(redaction.add(kSecret));
  const std::string withCommand = std::string("\xff\xfb\x01") + "s3cr3t!";
  EXPECT_EQ(feedAll(redaction, {withCommand}),
            (std::vector<std::string>{"IAC WILL ECHO <hidden>", ""}));
}

TEST(Redaction, ClearForgetsTheSecretAndWhatWasHeld) {
  trace::Redaction redaction;
  ASSERT_TRUE(redaction.add(kSecret));
  trace::TelnetText text;
  std::string out;
  redaction.feed(reinterpret_cast<const unsigned char*>("s3c"), 3, text, out);
  EXPECT_EQ(out, "");
  redaction.clear();
  EXPECT_TRUE(redaction.empty());
  out.clear();
  redaction.flush(text, out);  // the held bytes went with the secret
  EXPECT_EQ(out, "");
  redaction.feed(reinterpret_cast<const unsigned char*>(kSecret), 7, text, out);
  text.endLine(out);
  EXPECT_EQ(out, "\"s3cr3t!\"");  // no longer a secret: the session is over
}

TEST(Redaction, RefusesEmptyAndOverlongSecretsAndKeepsItsSlots) {
  trace::Redaction redaction;
  EXPECT_FALSE(redaction.add(""));
  EXPECT_FALSE(redaction.add(nullptr));
  EXPECT_FALSE(redaction.add(std::string(trace::Redaction::kMaxSecretLength + 1, 'x').c_str()));
  for (int i = 0; i < trace::Redaction::kMaxSecrets; ++i) EXPECT_TRUE(redaction.add("abc"));
  EXPECT_FALSE(redaction.add("abc"));
}

TEST(Redaction, MaskHidesWholeOccurrencesAndHoldsNothing) {
  trace::Redaction redaction;
  ASSERT_TRUE(redaction.add(kSecret));
  trace::TelnetText text;
  std::string out;
  const std::string line = "s3cr3t!\rs3c";
  redaction.mask(reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()),
                 text, out);
  text.endLine(out);
  EXPECT_EQ(out, "<hidden> \"<CR>s3c\"");
}

}  // namespace
