// Server side of the telnet protocol for camsim (RFC 854 framing, RFC 1091
// terminal type, RFC 1143 "Q method" option negotiation).
//
// The peer answers only requests that change an option's state and never
// answers an acknowledgement, so it cannot enter a negotiation loop with any
// client. Everything it sees is reported through Events so the session can
// record it for tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace camsim::telnet {

inline constexpr unsigned char SE = 240;
inline constexpr unsigned char NOP = 241;
inline constexpr unsigned char SB = 250;
inline constexpr unsigned char WILL = 251;
inline constexpr unsigned char WONT = 252;
inline constexpr unsigned char DO = 253;
inline constexpr unsigned char DONT = 254;
inline constexpr unsigned char IAC = 255;

inline constexpr unsigned char kEcho = 1;
inline constexpr unsigned char kSga = 3;
inline constexpr unsigned char kTerminalType = 24;
inline constexpr unsigned char kNaws = 31;

inline constexpr unsigned char kTtypeIs = 0;
inline constexpr unsigned char kTtypeSend = 1;

// Longest sub-negotiation kept; longer ones are reported and discarded.
inline constexpr std::size_t kMaxSubnegotiation = 1024;

// The 3-byte command IAC verb option.
std::string command(unsigned char verb, unsigned char option);

// Data bytes as they go on the wire: 255 doubled.
std::string escapeData(std::string_view data);

// Human-readable form of wire bytes: telnet commands shown symbolically
// (<IAC WILL ECHO>), control bytes as \r \n \0 \xNN.
std::string describe(std::string_view wire);

// Name of a telnet option, or its number.
std::string optionName(unsigned char option);

class Peer {
 public:
  struct Events {
    std::string data;                        // data bytes, telnet removed
    std::string reply;                       // bytes to send back
    std::vector<std::string> commands;       // raw IAC sequences received
    std::vector<std::string> observations;   // e.g. "got WILL 24"
    std::vector<std::string> errors;         // protocol errors
    std::vector<std::string> terminalTypes;  // names from SB TERMINAL-TYPE IS
  };

  // terminalTypeRequests: how many SB TERMINAL-TYPE SEND to issue in all
  // (each after the previous answer). earlySend: issue the first one at
  // start instead of after the client's WILL TERMINAL-TYPE.
  explicit Peer(int terminalTypeRequests = 1, bool earlySend = false);

  // Opening negotiation: DO TERMINAL-TYPE, WILL ECHO, WILL SGA, DO NAWS.
  std::string start();

  // Asks the client to enable an option on its side (DO) or announces one on
  // ours (WILL), tracking the pending state so the answer is taken as an
  // acknowledgement.
  std::string request(unsigned char verb, unsigned char option);

  // Processes received bytes; results are appended to ev.
  void feed(std::string_view bytes, Events& ev);

  // Connection ended: reports an unterminated command or sub-negotiation.
  void finish(Events& ev);

  bool localEnabled(unsigned char option) const { return us_[option] == Q::Yes; }
  bool remoteEnabled(unsigned char option) const { return him_[option] == Q::Yes; }

 private:
  enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };
  enum class State : std::uint8_t { Data, Iac, Verb, Sub, SubIac };

  void onVerb(unsigned char verb, unsigned char option, Events& ev);
  // The other side asks to enable an option (`asked` is WILL or DO): RFC 1143's answer
  // from `state`, the option's entry in him_ or us_.
  void answerEnable(Q& state, bool accept, unsigned char asked, unsigned char option, Events& ev);
  void onSubnegotiation(Events& ev);
  void countCommand(unsigned char verb, unsigned char option, Events& ev);
  static bool acceptLocal(unsigned char option);
  static bool acceptRemote(unsigned char option);

  std::array<Q, 256> us_{};
  std::array<Q, 256> him_{};
  std::array<std::array<int, 256>, 4> verbCounts_{};
  State state_ = State::Data;
  unsigned char verb_ = 0;
  std::string sub_;
  bool subOverflow_ = false;
  int ttypeRequestsLeft_;
  int ttypeOutstanding_ = 0;
  bool earlySend_;
};

}  // namespace camsim::telnet
