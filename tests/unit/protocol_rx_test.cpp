#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "telnet_fixture.h"

namespace {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

struct NegotiationCase {
  const char* name;
  std::string input;
  std::vector<std::string> replies;  // one entry per send
  std::string stored;
};

class Negotiation : public TelnetFixture, public testing::WithParamInterface<NegotiationCase> {};

TEST_P(Negotiation, RepliesAndStoresExactly) {
  const NegotiationCase& c = GetParam();
  feed(c.input);
  EXPECT_EQ(replies(), c.replies);
  EXPECT_EQ(stored(), c.stored);
  EXPECT_EQ(state().negotiation.state, CProtocolRx::kData);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Negotiation,
    testing::ValuesIn(std::vector<NegotiationCase>{
        // name, bytes received, replies sent, text stored
        {"PlainText", "login: ", {}, "login: "},
        {"EscapedIacStoresOne255", "a" + bytes({IAC, IAC}) + "b", {}, "a" + bytes({255}) + "b"},
        {"NopStoresNothing", "a" + bytes({IAC, 241}) + "b", {}, "ab"},
        {"ZeroBytesDropped", std::string("a\0\0b\r\0", 6), {}, "ab\r"},
        {"DoEcho", bytes({IAC, DO, 1}), {bytes({IAC, WONT, 1})}, ""},
        {"WillEcho", bytes({IAC, WILL, 1}), {bytes({IAC, DO, 1})}, ""},
        {"WontEcho", bytes({IAC, WONT, 1}), {bytes({IAC, DONT, 1})}, ""},
        {"DontEcho", bytes({IAC, DONT, 1}), {bytes({IAC, WONT, 1})}, ""},
        {"WillSga",
         bytes({IAC, WILL, 3}),
         {bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}), bytes({IAC, DO, 1})},
         ""},
        {"WontSga", bytes({IAC, WONT, 3}), {bytes({IAC, DONT, 3}), bytes({IAC, WONT, 3})}, ""},
        {"DoSga", bytes({IAC, DO, 3}), {bytes({IAC, DO, 3})}, ""},
        {"DontSga", bytes({IAC, DONT, 3}), {bytes({IAC, DONT, 3})}, ""},
        {"DoTermType", bytes({IAC, DO, 24}), {bytes({IAC, WILL, 24})}, ""},
        {"WillTermType", bytes({IAC, WILL, 24}), {bytes({IAC, DONT, 24})}, ""},
        {"WontTermTypeSilent", bytes({IAC, WONT, 24}), {}, ""},
        {"DoUnknown", bytes({IAC, DO, 31}), {bytes({IAC, WONT, 31})}, ""},
        {"WillUnknown", bytes({IAC, WILL, 31}), {bytes({IAC, DONT, 31})}, ""},
        {"WontDontUnknownSilent", bytes({IAC, WONT, 31, IAC, DONT, 31}), {}, ""},
        {"UnknownSubnegDroppedUntilSe",
         "a" + bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE}) + "b",
         {},
         "ab"},
        {"CommandMidText", "ab" + bytes({IAC, DO, 1}) + "cd", {bytes({IAC, WONT, 1})}, "abcd"}}),
    [](const testing::TestParamInfo<NegotiationCase>& info) { return info.param.name; });

// Within one session a request that comes again gets no reply that only repeats what this side
// said last about that option; the first time it comes, the table answers it in full.
struct MemoryCase {
  const char* name;
  std::vector<std::string> requests;              // fed in turn, in one session
  std::vector<std::vector<std::string>> replies;  // what each request is answered with
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class NegotiationMemory : public TelnetFixture, public testing::WithParamInterface<MemoryCase> {};

TEST_P(NegotiationMemory, ARepeatedRequestGetsOnlyWhatWasNotSaid) {
  const MemoryCase& c = GetParam();
  ASSERT_EQ(c.requests.size(), c.replies.size());
  for (size_t i = 0; i < c.requests.size(); ++i) {
    replies().clear();
    feed(c.requests[i]);
    EXPECT_EQ(replies(), c.replies[i]) << "request " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NegotiationMemory,
    testing::Values(
        MemoryCase{
            .name = "WillSgaTwice",
            .requests = {bytes({IAC, WILL, 3}), bytes({IAC, WILL, 3})},
            .replies = {{bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}), bytes({IAC, DO, 1})}, {}}},
        MemoryCase{.name = "DoSgaTwice",
                   .requests = {bytes({IAC, DO, 3}), bytes({IAC, DO, 3})},
                   .replies = {{bytes({IAC, DO, 3})}, {}}},
        // DO 3 was said already, but DO SGA itself is new: the table answers it.
        MemoryCase{.name = "DoSgaAfterWillSga",
                   .requests = {bytes({IAC, WILL, 3}), bytes({IAC, DO, 3})},
                   .replies = {{bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}), bytes({IAC, DO, 1})},
                               {bytes({IAC, DO, 3})}}},
        MemoryCase{
            .name = "WillEchoAgainAfterWillSga",
            .requests = {bytes({IAC, WILL, 1}), bytes({IAC, WILL, 3}), bytes({IAC, WILL, 1})},
            .replies = {{bytes({IAC, DO, 1})},
                        {bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}), bytes({IAC, DO, 1})},
                        {}}},
        MemoryCase{
            .name = "WontSgaAfterWillSga",
            .requests = {bytes({IAC, WILL, 3}), bytes({IAC, WONT, 3}), bytes({IAC, WONT, 3})},
            .replies = {{bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}), bytes({IAC, DO, 1})},
                        {bytes({IAC, DONT, 3}), bytes({IAC, WONT, 3})},
                        {}}},
        // The peer turned SGA off in between: turning it on again is answered.
        MemoryCase{
            .name = "WillSgaAgainAfterWontSga",
            .requests = {bytes({IAC, WILL, 3}), bytes({IAC, WONT, 3}), bytes({IAC, WILL, 3})},
            .replies = {{bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}), bytes({IAC, DO, 1})},
                        {bytes({IAC, DONT, 3}), bytes({IAC, WONT, 3})},
                        {bytes({IAC, DO, 3}), bytes({IAC, WILL, 3})}}},
        MemoryCase{.name = "DoAndDontEchoShareTheirReply",
                   .requests = {bytes({IAC, DO, 1}), bytes({IAC, DONT, 1}), bytes({IAC, DO, 1})},
                   .replies = {{bytes({IAC, WONT, 1})}, {bytes({IAC, WONT, 1})}, {}}},
        MemoryCase{.name = "OptionsAreRememberedApart",
                   .requests = {bytes({IAC, DO, 31}), bytes({IAC, DO, 32}), bytes({IAC, DO, 31}),
                                bytes({IAC, WILL, 31})},
                   .replies = {{bytes({IAC, WONT, 31})},
                               {bytes({IAC, WONT, 32})},
                               {},
                               {bytes({IAC, DONT, 31})}}},
        MemoryCase{.name = "TermTypeTwice",
                   .requests = {bytes({IAC, DO, 24}), bytes({IAC, DO, 24}), bytes({IAC, WILL, 24})},
                   .replies = {{bytes({IAC, WILL, 24})}, {}, {bytes({IAC, DONT, 24})}}},
        MemoryCase{.name = "RepeatInOneChunk",
                   .requests = {bytes({IAC, WILL, 3, IAC, WILL, 3}) + "x" +
                                bytes({IAC, DO, 3, IAC, DO, 3})},
                   .replies = {{bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}), bytes({IAC, DO, 1}),
                                bytes({IAC, DO, 3})}}}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

TEST_F(TelnetFixture, NewConnectionStartsTheNegotiationAgain) {
  const std::vector<std::string> willSga = {bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}),
                                            bytes({IAC, DO, 1})};
  feed(bytes({IAC, WILL, 3, IAC, DO, 1}));
  replies().clear();
  feed(bytes({IAC, WILL, 3, IAC, DO, 1}));
  EXPECT_TRUE(replies().empty());
  state().negotiation.startConnection();
  feed(bytes({IAC, WILL, 3}));
  EXPECT_EQ(replies(), willSga);
  replies().clear();
  feed(bytes({IAC, DO, 1}));
  EXPECT_EQ(replies(), std::vector<std::string>{bytes({IAC, WONT, 1})});
}

// Two connections, each with the negotiation of its own receive state: what the first one
// negotiated, or left half-way, does not change how the second is answered.
struct TwoConnectionsCase {
  const char* name;
  std::string first;                 // what the first connection received
  std::string second;                // then the second, fresh one
  std::vector<std::string> replies;  // the second one's replies
  std::string stored;                // and what it stored
};

void PrintTo(const TwoConnectionsCase& c, std::ostream* os) { *os << c.name; }

class TwoConnections : public TelnetFixture,
                       public testing::WithParamInterface<TwoConnectionsCase> {};

TEST_P(TwoConnections, SecondIsAnsweredAsAFreshConnection) {
  const TwoConnectionsCase& c = GetParam();
  feed(c.first);
  replies().clear();
  const auto other = std::make_unique<telnet::ReceiveState>();
  feedTo(*other, c.second);
  EXPECT_EQ(replies(), c.replies);
  EXPECT_EQ(std::string(other->rxBuffer, static_cast<size_t>(other->rxCursor - other->rxBuffer)),
            c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TwoConnections,
    testing::Values(TwoConnectionsCase{.name = "RequestAnsweredInFullOnEach",
                                       .first = bytes({IAC, WILL, 3, IAC, DO, 1}),
                                       .second = bytes({IAC, WILL, 3, IAC, DO, 1}),
                                       .replies = {bytes({IAC, DO, 3}), bytes({IAC, WILL, 3}),
                                                   bytes({IAC, DO, 1}), bytes({IAC, WONT, 1})},
                                       .stored = ""},
                    TwoConnectionsCase{.name = "HalfCommandStaysOnItsConnection",
                                       .first = bytes({IAC, DO}),
                                       .second = "1",
                                       .replies = {},
                                       .stored = "1"},
                    TwoConnectionsCase{.name = "OpenSubnegotiationStaysOnItsConnection",
                                       .first = bytes({IAC, SB, 24}) + "lost",
                                       .second = "kept",
                                       .replies = {},
                                       .stored = "kept"},
                    // Two requests moved the first one's cycle to its third row; the second starts
                    // at the beginning of its own.
                    TwoConnectionsCase{
                        .name = "TerminalTypeCycleIsEachSessionsOwn",
                        .first = bytes({IAC, SB, 24, 1, IAC, SE, IAC, SB, 24, 1, IAC, SE}),
                        .second = bytes({IAC, SB, 24, 1, IAC, SE}),
                        .replies = {bytes({IAC, SB, 24, 0}) + "ANSI" + bytes({IAC, SE})},
                        .stored = ""}),
    [](const testing::TestParamInfo<TwoConnectionsCase>& info) { return info.param.name; });

// A peer that answers every DO with WILL and every WILL with DO, driven with what it sends
// back to our replies: the exchange has to die out instead of going round for ever.
struct MirrorCase {
  const char* name;
  std::string opening;  // what the peer sends first
  size_t replies;       // how many replies this side sends in all
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

class MirroringPeer : public TelnetFixture, public testing::WithParamInterface<MirrorCase> {};

std::string mirrored(const std::vector<std::string>& sent) {
  std::string answer;
  for (const std::string& reply : sent) {
    if (reply.size() != 3) continue;
    const int verb = static_cast<unsigned char>(reply[1]);
    const int option = static_cast<unsigned char>(reply[2]);
    if (verb == DO) answer += bytes({IAC, WILL, option});
    if (verb == WILL) answer += bytes({IAC, DO, option});
  }
  return answer;
}

TEST_P(MirroringPeer, ExchangeEndsAfterAFewReplies) {
  constexpr int kRounds = 20;
  std::string fromPeer = GetParam().opening;
  size_t sent = 0;
  int round = 0;
  for (; round < kRounds && !fromPeer.empty(); ++round) {
    replies().clear();
    feed(fromPeer);
    sent += replies().size();
    fromPeer = mirrored(replies());
  }
  EXPECT_TRUE(fromPeer.empty()) << "still negotiating after " << kRounds << " rounds";
  EXPECT_EQ(sent, GetParam().replies);
  EXPECT_EQ(stored(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MirroringPeer,
    testing::Values(
        // DO 3, WILL 3, DO 1; then DO 3 (DO SGA is new) and DO 1 (WILL ECHO is new).
        MirrorCase{.name = "WillSga", .opening = bytes({IAC, WILL, 3}), .replies = 5},
        // DO 3; then WILL SGA is new (DO 3, WILL 3, DO 1), and WILL ECHO is new (DO 1).
        MirrorCase{.name = "DoSga", .opening = bytes({IAC, DO, 3}), .replies = 5},
        MirrorCase{.name = "WillEcho", .opening = bytes({IAC, WILL, 1}), .replies = 1},
        MirrorCase{.name = "DoTermType", .opening = bytes({IAC, DO, 24}), .replies = 1},
        // The simulated camera's opening: WILL 24, DO 1, DO 3, WILL 3, DO 1, WONT 31, then DO 3.
        MirrorCase{.name = "CameraOpening",
                   .opening = bytes({IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31}),
                   .replies = 7}),
    [](const testing::TestParamInfo<MirrorCase>& info) { return info.param.name; });

TEST_F(TelnetFixture, TermTypeSendAnsweredWithCycleAndDataResumes) {
  const std::string send = bytes({IAC, SB, 24, 1, IAC, SE});
  const std::string is = bytes({IAC, SB, 24, 0});
  const std::string se = bytes({IAC, SE});
  feed(send + "x");
  feed(send + "y");
  feed(send + "z");
  feed(send);
  EXPECT_EQ(replies(), (std::vector<std::string>{is + "ANSI" + se, is + "ANSI" + se,
                                                 is + "NVT" + se, is + "ANSI" + se}));
  EXPECT_EQ(stored(), "xyz");
  EXPECT_EQ(state().negotiation.byteSink, &CProtocolRx::storeByte);
}

TEST_F(TelnetFixture, NewConnectionEndsASubnegotiationLeftOpen) {
  feed(bytes({IAC, SB, 24}) + "lost");
  EXPECT_EQ(stored(), "");
  const int counter = state().negotiation.termTypeCounter;
  state().negotiation.startConnection();
  feed("kept");
  EXPECT_EQ(stored(), "kept");
  EXPECT_EQ(state().negotiation.termTypeCounter, counter);  // the cycle goes on
}

TEST_F(TelnetFixture, NewConnectionDropsAHalfCommand) {
  feed(bytes({IAC, DO}));
  EXPECT_EQ(state().negotiation.state, CProtocolRx::kOption);
  state().negotiation.startConnection();
  feed("1");
  EXPECT_TRUE(replies().empty());
  EXPECT_EQ(stored(), "1");
}

TEST_F(TelnetFixture, StoreNeverWritesPastTheBufferAndKeepsTheTerminator) {
  feed(std::string(camera::kRxBufferSize + 100, 'a'));
  EXPECT_EQ(stored().size(), static_cast<size_t>(camera::kRxBufferSize - 1));
  EXPECT_EQ(state().rxBuffer[camera::kRxBufferSize - 1], '\0');
}

}  // namespace

namespace {

// Bytes that exercise every path: text, NUL, IAC commands, options, sub-negotiations.
std::string mixedStream(unsigned seed, size_t size) {
  static const int kPieces[] = {'a', 'O', 'K', '>', '\r', '\n', 0, 255, 251, 252,
                                253, 254, 250, 240, 241,  1,    3, 24,  31};
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<char>(kPieces[(seed >> 16) % (sizeof kPieces / sizeof kPieces[0])]));
  }
  return out;
}

TEST_F(TelnetFixture, BlockProcessingMatchesByteByByte) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const std::string input = mixedStream(seed, 700);
    camera::clearRxBuffer(session());
    state().negotiation.startConnection();
    replies().clear();
    feed(input);
    const std::string storedOne = stored();
    const std::vector<std::string> repliesOne = replies();
    const int stateOne = state().negotiation.state;

    // Bring the terminal-type cycle (period 3, never reset) back to where it started.
    const int counterBefore = [&] {
      int c = state().negotiation.termTypeCounter;
      for (size_t i = 0; i < repliesOne.size(); ++i) {
        if (repliesOne[i].size() > 3) c = (c + 2) % 3;  // undo one step
      }
      return c;
    }();
    state().negotiation.startConnection();
    while (state().negotiation.termTypeCounter != counterBefore)
      feed(bytes({255, 250, 24, 1, 255, 240}));
    camera::clearRxBuffer(session());
    state().negotiation.startConnection();
    replies().clear();
    for (size_t at = 0; at < input.size(); at += 256) {
      const std::string chunk = input.substr(at, 256);
      CProtocolRx::processBytes(context(), reinterpret_cast<const unsigned char*>(chunk.data()),
                                static_cast<int>(chunk.size()));
    }
    ASSERT_EQ(stored(), storedOne) << "seed " << seed;
    ASSERT_EQ(replies(), repliesOne) << "seed " << seed;
    ASSERT_EQ(state().negotiation.state, stateOne) << "seed " << seed;
  }
}

TEST_F(TelnetFixture, BlockProcessingStopsBeforeTheTerminator) {
  const std::string text(camera::kRxBufferSize + 300, 'x');
  CProtocolRx::processBytes(context(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
  EXPECT_EQ(stored().size(), static_cast<size_t>(camera::kRxBufferSize - 1));
  EXPECT_EQ(state().rxBuffer[camera::kRxBufferSize - 1], '\0');
}

}  // namespace
