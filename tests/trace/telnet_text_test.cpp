// How bytes on the connection read in the trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/telnet_text.h"

namespace {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += static_cast<char>(value);
  return text;
}

std::string render(trace::TelnetText& text, const std::string& input) {
  std::string out;
  text.add(reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()),
           out);
  text.endLine(out);
  return out;
}

struct RenderCase {
  const char* name;
  std::string input;
  std::string shown;
};

class Rendering : public testing::TestWithParam<RenderCase> {};

TEST_P(Rendering, ShowsBytesAsText) {
  trace::TelnetText text;
  EXPECT_EQ(render(text, GetParam().input), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rendering,
    testing::Values(
        RenderCase{"PrintableAsIs", "login: ", "\"login: \""},
        RenderCase{"LineEnds", "ok\r\n", "\"ok<CR><LF>\""},
        RenderCase{"NulAndOtherControls", std::string("a\0\x1b\x07\x01", 5),
                   "\"a<NUL><ESC><BEL><0x01>\""},
        RenderCase{"HighBytesByNumber", "caf\xe9", "\"caf<0xE9>\""},
        RenderCase{"QuoteAndBackslashEscaped", "say \"a\\b\"", "\"say \\\"a\\\\b\\\"\""},
        RenderCase{"DoTerminalType", bytes({IAC, DO, 24}), "IAC DO TTYPE"},
        RenderCase{"WillEchoWontSgaDont", bytes({IAC, WILL, 1, IAC, WONT, 3, IAC, DONT, 0}),
                   "IAC WILL ECHO IAC WONT SGA IAC DONT BINARY"},
        RenderCase{"UnknownOptionByNumber", bytes({IAC, DO, 200}), "IAC DO 200"},
        RenderCase{"TerminalTypeSend", bytes({IAC, SB, 24, 1, IAC, SE}),
                   "IAC SB TTYPE SEND IAC SE"},
        RenderCase{"TerminalTypeIs", bytes({IAC, SB, 24, 0}) + "ANSI" + bytes({IAC, SE}),
                   "IAC SB TTYPE IS \"ANSI\" IAC SE"},
        RenderCase{"WindowSizeBytesByNumber", bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE}),
                   "IAC SB NAWS 0 80 0 24 IAC SE"},
        RenderCase{"EscapedDataByte", "a" + bytes({IAC, IAC}) + "b", "\"a<0xFF>b\""},
        RenderCase{"CommandsBetweenText", "ab" + bytes({IAC, WILL, 1}) + "cd" + bytes({IAC, 241}),
                   "\"ab\" IAC WILL ECHO \"cd\" IAC NOP"},
        RenderCase{"GoAheadAndUnknownCommand", bytes({IAC, 249, IAC, 17}), "IAC GA IAC 17"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

TEST(RenderingAcrossChunks, CommandSplitOverTwoReceivesReadsAsOne) {
  trace::TelnetText text;
  EXPECT_EQ(render(text, bytes({'x', IAC})), "\"x\"");
  EXPECT_EQ(render(text, bytes({DO, 24, 'y'})), "IAC DO TTYPE \"y\"");
  EXPECT_EQ(render(text, bytes({IAC, SB, 24})), "IAC SB TTYPE");
  EXPECT_EQ(render(text, bytes({1, IAC, SE})), "SEND IAC SE");
  text.reset();
  EXPECT_EQ(render(text, bytes({DO})), "\"<0xFD>\"");  // after reset: plain data
}

TEST(RenderingAcrossChunks, HiddenWordStandsOutsideTheQuotes) {
  trace::TelnetText text;
  std::string out;
  const std::string before = "Password: ";
  text.add(reinterpret_cast<const unsigned char*>(before.data()), static_cast<int>(before.size()),
           out);
  text.addHidden("<hidden>", out);
  text.add('\r', out);
  text.endLine(out);
  EXPECT_EQ(out, "\"Password: \" <hidden> \"<CR>\"");
}

}  // namespace
