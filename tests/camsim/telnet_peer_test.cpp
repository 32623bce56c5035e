// camsim's server-side telnet: framing, RFC 1143 negotiation, malformed input.
#include "sim_telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using camsim::telnet::Peer;
namespace tn = camsim::telnet;

std::string cmd(unsigned char verb, unsigned char option) { return tn::command(verb, option); }

std::string sb(const std::string& body) {
  return std::string{'\xFF', '\xFA'} + body + std::string{'\xFF', '\xF0'};
}

const std::string kTtypeSend = sb(std::string{24, 1});

std::string ttypeIs(const std::string& name) { return sb(std::string{24, 0} + name); }

// The camera library's fixed answers to each command camsim sends.
std::string libraryAnswer(unsigned char verb, unsigned char option) {
  if (verb == tn::WILL && option == 1) return cmd(tn::DO, 1);
  if (verb == tn::DO && option == 1) return cmd(tn::WONT, 1);
  if (verb == tn::WILL && option == 3) return cmd(tn::DO, 3) + cmd(tn::WILL, 3) + cmd(tn::DO, 1);
  if (verb == tn::DO && option == 3) return cmd(tn::DO, 3);
  if (verb == tn::DO && option == 24) return cmd(tn::WILL, 24);
  if (verb == tn::WILL && option == 24) return cmd(tn::DONT, 24);
  if (verb == tn::WILL) return cmd(tn::DONT, option);
  if (verb == tn::DO) return cmd(tn::WONT, option);
  return {};
}

// Answers every command in what camsim sent, as the library would.
std::string libraryAnswers(const std::string& fromCamsim, int& ttypeCount) {
  std::string out;
  for (std::size_t i = 0; i + 2 < fromCamsim.size(); ++i) {
    const auto b = static_cast<unsigned char>(fromCamsim[i]);
    if (b != tn::IAC) continue;
    const auto verb = static_cast<unsigned char>(fromCamsim[i + 1]);
    if (verb >= tn::WILL) {
      out += libraryAnswer(verb, static_cast<unsigned char>(fromCamsim[i + 2]));
      i += 2;
    } else if (verb == tn::SB) {
      const auto end = fromCamsim.find("\xFF\xF0", i);
      if (end == std::string::npos) break;
      if (fromCamsim.compare(i, kTtypeSend.size(), kTtypeSend) == 0) {
        out += ttypeIs(ttypeCount++ < 2 ? "ANSI" : "NVT");
      }
      i = end + 1;
    }
  }
  return out;
}

struct NegotiationCase {
  const char* name;
  bool started;
  std::string input;
  std::string reply;
};

class NegotiationTable : public testing::TestWithParam<NegotiationCase> {};

TEST_P(NegotiationTable, RepliesOnlyWhenStateChanges) {
  const auto& c = GetParam();
  Peer peer;
  if (c.started) peer.start();
  Peer::Events ev;
  peer.feed(c.input, ev);
  EXPECT_EQ(tn::describe(ev.reply), tn::describe(c.reply));
  EXPECT_TRUE(ev.errors.empty()) << ev.errors.front();
}

INSTANTIATE_TEST_SUITE_P(
    Telnet, NegotiationTable,
    testing::ValuesIn(std::vector<NegotiationCase>{
        // name, whether the peer opened the negotiation, bytes received, its reply
        {"WillTtypeAccepted", false, cmd(tn::WILL, 24), cmd(tn::DO, 24) + kTtypeSend},
        {"WillUnknownRefused", false, cmd(tn::WILL, 99), cmd(tn::DONT, 99)},
        {"DoEchoAccepted", false, cmd(tn::DO, 1), cmd(tn::WILL, 1)},
        {"DoUnknownRefused", false, cmd(tn::DO, 99), cmd(tn::WONT, 99)},
        {"WontWhenOffIgnored", false, cmd(tn::WONT, 5), ""},
        {"DontWhenOffIgnored", false, cmd(tn::DONT, 5), ""},
        {"RepeatedWillAnsweredOnce", false, cmd(tn::WILL, 3) + cmd(tn::WILL, 3), cmd(tn::DO, 3)},
        {"WillThenWont", false, cmd(tn::WILL, 3) + cmd(tn::WONT, 3),
         cmd(tn::DO, 3) + cmd(tn::DONT, 3)},
        {"DoThenDont", false, cmd(tn::DO, 1) + cmd(tn::DONT, 1),
         cmd(tn::WILL, 1) + cmd(tn::WONT, 1)},
        {"AckOfDoTtypeTriggersSend", true, cmd(tn::WILL, 24), kTtypeSend},
        {"AckOfWillEchoSilent", true, cmd(tn::DO, 1), ""},
        {"AckOfWillSgaSilent", true, cmd(tn::DO, 3), ""},
        {"RefusalOfNawsSilent", true, cmd(tn::WONT, 31), ""},
        {"RefusalOfEchoSilent", true, cmd(tn::DONT, 1), ""},
        {"AckOfNawsSilent", true, cmd(tn::WILL, 31), ""},
        {"LibraryRepliesToOpening", true,
         cmd(tn::WILL, 24) + cmd(tn::DO, 1) + cmd(tn::DO, 3) + cmd(tn::WILL, 3) + cmd(tn::DO, 1) +
             cmd(tn::WONT, 31),
         kTtypeSend + cmd(tn::DO, 3)}}),
    [](const testing::TestParamInfo<NegotiationCase>& info) {
      return std::string(info.param.name);
    });

// camsim and a client with the library's fixed replies exchange until quiet.
TEST(Telnet, NegotiationWithLibraryRepliesEndsQuickly) {
  for (const int requests : {1, 3}) {
    Peer peer(requests);
    std::string toClient = peer.start();
    for (unsigned char opt = 60; opt < 120; ++opt) {
      toClient += peer.request(tn::DO, opt) + peer.request(tn::WILL, opt);
    }
    int ttypeCount = 0;
    Peer::Events all;
    int rounds = 0;
    while (!toClient.empty() && rounds < 20) {
      Peer::Events ev;
      peer.feed(libraryAnswers(toClient, ttypeCount), ev);
      toClient = ev.reply;
      all.errors.insert(all.errors.end(), ev.errors.begin(), ev.errors.end());
      all.terminalTypes.insert(all.terminalTypes.end(), ev.terminalTypes.begin(),
                               ev.terminalTypes.end());
      ++rounds;
    }
    EXPECT_TRUE(toClient.empty()) << "still negotiating after 20 rounds";
    EXPECT_TRUE(all.errors.empty()) << all.errors.front();
    const std::vector<std::string> expected = requests == 1
                                                  ? std::vector<std::string>{"ANSI"}
                                                  : std::vector<std::string>{"ANSI", "ANSI", "NVT"};
    EXPECT_EQ(all.terminalTypes, expected);
    EXPECT_TRUE(peer.localEnabled(1));
    EXPECT_TRUE(peer.localEnabled(3));
    EXPECT_TRUE(peer.remoteEnabled(24));
    EXPECT_FALSE(peer.remoteEnabled(31));
    EXPECT_FALSE(peer.remoteEnabled(60));
  }
}

TEST(Telnet, EarlyTerminalTypeRequestIsInOpening) {
  Peer peer(1, true);
  const std::string opening = peer.start();
  EXPECT_NE(opening.find(kTtypeSend), std::string::npos);
  Peer::Events ev;
  peer.feed(cmd(tn::WILL, 24) + ttypeIs("ANSI"), ev);
  EXPECT_EQ(ev.reply, "");  // no second SEND
  EXPECT_EQ(ev.terminalTypes, std::vector<std::string>{"ANSI"});
  EXPECT_TRUE(ev.errors.empty());
}

TEST(Telnet, DataIsSeparatedFromCommandsWhateverTheChunking) {
  const std::string input = std::string("ab") + "\xFF\xFF" + "c" + "\xFF\xF1" + "d" +
                            cmd(tn::WILL, 24) + "e" + ttypeIs("ANSI") + "f\r";
  const auto run = [&](std::size_t chunk) {
    Peer peer;
    peer.start();
    Peer::Events ev;
    for (std::size_t i = 0; i < input.size(); i += chunk) peer.feed(input.substr(i, chunk), ev);
    return ev;
  };
  const Peer::Events whole = run(input.size());
  EXPECT_EQ(whole.data,
            "ab\xFF"
            "cdef\r");
  ASSERT_EQ(whole.commands.size(), 3u);
  EXPECT_EQ(whole.commands[0], "\xFF\xF1");
  EXPECT_EQ(whole.commands[1], cmd(tn::WILL, 24));
  EXPECT_EQ(whole.commands[2], ttypeIs("ANSI"));
  EXPECT_EQ(whole.terminalTypes, std::vector<std::string>{"ANSI"});
  for (const std::size_t chunk : {1u, 2u, 3u, 5u}) {
    const Peer::Events ev = run(chunk);
    EXPECT_EQ(ev.data, whole.data) << "chunk " << chunk;
    EXPECT_EQ(ev.commands, whole.commands) << "chunk " << chunk;
    EXPECT_EQ(ev.reply, whole.reply) << "chunk " << chunk;
  }
}

struct MalformedCase {
  const char* name;
  std::string input;
  const char* error;
  std::string dataAfter;  // data the peer must still deliver
};

class MalformedTable : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTable, IsReportedAndParsingContinues) {
  const auto& c = GetParam();
  Peer peer;
  peer.start();
  Peer::Events ev;
  peer.feed(cmd(tn::WILL, 24), ev);
  peer.feed(c.input, ev);
  peer.finish(ev);
  bool found = false;
  for (const auto& e : ev.errors) found = found || e.find(c.error) != std::string::npos;
  EXPECT_TRUE(found) << "no error containing '" << c.error << "'";
  EXPECT_EQ(ev.data, c.dataAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Telnet, MalformedTable,
    testing::Values(MalformedCase{.name = "UnclosedSubnegotiation",
                                  .input = std::string("\xFF\xFA\x18\x00"
                                                       "ANSI\r",
                                                       9),
                                  .error = "unterminated subnegotiation (option 24)",
                                  .dataAfter = ""},
                    MalformedCase{.name = "OverlongSubnegotiation",
                                  .input = std::string("\xFF\xFA\x18\x00", 4) +
                                           std::string(3000, 'x') + "\xFF\xF0" + "ok",
                                  .error = "longer than 1024",
                                  .dataAfter = "ok"},
                    MalformedCase{.name = "UndefinedCommandByte",
                                  .input = std::string("a\xFF\x10"
                                                       "b"),
                                  .error = "undefined byte \\x10",
                                  .dataAfter = "ab"},
                    MalformedCase{.name = "SeWithoutSb",
                                  .input = std::string("a\xFF\xF0"
                                                       "b"),
                                  .error = "without IAC SB",
                                  .dataAfter = "ab"},
                    MalformedCase{.name = "CommandInsideSubnegotiation",
                                  .input = std::string("\xFF\xFA\x18\x00"
                                                       "AN",
                                                       6) +
                                           "\xFF\xFB\x01" + "x",
                                  .error = "IAC WILL inside subnegotiation",
                                  .dataAfter = "x"},
                    MalformedCase{.name = "SubnegotiationForDisabledOption",
                                  .input = sb("\x63zz") + "y",
                                  .error = "not enabled",
                                  .dataAfter = "y"},
                    MalformedCase{.name = "TerminalTypeNotIs",
                                  .input = sb(std::string{24, 5}) + "y",
                                  .error = "not IS",
                                  .dataAfter = "y"},
                    MalformedCase{.name = "EndsInsideCommand",
                                  .input = std::string("z\xFF\xFB"),
                                  .error = "inside a telnet command",
                                  .dataAfter = "z"},
                    MalformedCase{.name = "NegotiationLoop",
                                  .input =
                                      [] {
                                        std::string s;
                                        for (int i = 0; i < 60; ++i)
                                          s += cmd(tn::WILL, 3) + cmd(tn::WONT, 3);
                                        return s;
                                      }(),
                                  .error = "negotiation loop",
                                  .dataAfter = ""}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(Telnet, TerminalTypeWithoutRequestIsAnError) {
  Peer peer(0);
  peer.start();
  Peer::Events ev;
  peer.feed(cmd(tn::WILL, 24) + ttypeIs("ANSI"), ev);
  ASSERT_EQ(ev.errors.size(), 1u);
  EXPECT_NE(ev.errors[0].find("without a SEND request"), std::string::npos);
}

TEST(Telnet, DescribeShowsCommandsSymbolically) {
  EXPECT_EQ(tn::describe(cmd(tn::WILL, 1) + cmd(tn::DO, 24) + cmd(tn::DONT, 77)),
            "<IAC WILL ECHO><IAC DO TERMINAL-TYPE><IAC DONT 77>");
  EXPECT_EQ(tn::describe(std::string("a\r\n\0\x01", 5)), "a\\r\\n\\0\\x01");
  EXPECT_EQ(tn::describe(ttypeIs("ANSI")), "<IAC SB TERMINAL-TYPE 0 A N S I IAC SE>");
  EXPECT_EQ(tn::describe(std::string("\xFF\xFA\x18"
                                     "ab")),
            "<IAC SB TERMINAL-TYPE a b ...>");
  EXPECT_EQ(tn::describe("\xFF\xFF\xFF\xF1"), "<IAC IAC><IAC NOP>");
}

}  // namespace
