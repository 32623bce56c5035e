#include "sim_telnet.h"

#include <cstdio>

namespace camsim::telnet {

namespace {

// Repeats of one command beyond this suggest a negotiation loop.
constexpr int kLoopThreshold = 50;

std::string verbName(unsigned char verb) {
  switch (verb) {
    case WILL: return "WILL";
    case WONT: return "WONT";
    case DO: return "DO";
    case DONT: return "DONT";
    default: return std::to_string(verb);
  }
}

std::string commandName(unsigned char cmd) {
  switch (cmd) {
    case SE: return "SE";
    case NOP: return "NOP";
    case 242: return "DM";
    case 243: return "BRK";
    case 244: return "IP";
    case 245: return "AO";
    case 246: return "AYT";
    case 247: return "EC";
    case 248: return "EL";
    case 249: return "GA";
    case SB: return "SB";
    case IAC: return "IAC";
    default: return verbName(cmd);
  }
}

std::string hexByte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  return buf;
}

int verbIndex(unsigned char verb) { return verb - WILL; }

}  // namespace

std::string command(unsigned char verb, unsigned char option) {
  return std::string{static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

std::string escapeData(std::string_view data) {
  if (data.find(static_cast<char>(IAC)) == std::string_view::npos) return std::string(data);
  std::string out;
  out.reserve(data.size());
  for (const char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == IAC) out += c;
  }
  return out;
}

std::string optionName(unsigned char option) {
  switch (option) {
    case kEcho: return "ECHO";
    case kSga: return "SGA";
    case kTerminalType: return "TERMINAL-TYPE";
    case kNaws: return "NAWS";
    default: return std::to_string(option);
  }
}

std::string describe(std::string_view wire) {
  std::string out;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(wire[k]); };
  while (i < wire.size()) {
    const unsigned char b = at(i);
    if (b != IAC) {
      if (b == '\r')
        out += "\\r";
      else if (b == '\n')
        out += "\\n";
      else if (b == 0)
        out += "\\0";
      else if (b == '\\')
        out += "\\\\";
      else if (b < 32 || b >= 127)
        out += hexByte(b);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (i + 1 >= wire.size()) {
      out += "<IAC>";
      break;
    }
    const unsigned char cmd = at(i + 1);
    if (cmd == IAC) {
      out += "<IAC IAC>";
      i += 2;
    } else if (cmd >= WILL && i + 2 < wire.size()) {
      out += "<IAC " + verbName(cmd) + " " + optionName(at(i + 2)) + ">";
      i += 3;
    } else if (cmd == SB && i + 2 < wire.size()) {
      out += "<IAC SB " + optionName(at(i + 2));
      i += 3;
      bool closed = false;
      while (i < wire.size()) {
        if (at(i) == IAC && i + 1 < wire.size() && at(i + 1) == SE) {
          out += " IAC SE>";
          i += 2;
          closed = true;
          break;
        }
        const unsigned char c = at(i);
        out += ' ';
        out += (c > 32 && c < 127) ? std::string(1, static_cast<char>(c)) : std::to_string(c);
        ++i;
      }
      if (!closed) out += " ...>";
    } else {
      out += "<IAC " + commandName(cmd) + ">";
      i += 2;
    }
  }
  return out;
}

Peer::Peer(int terminalTypeRequests, bool earlySend)
    : ttypeRequestsLeft_(terminalTypeRequests), earlySend_(earlySend) {}

bool Peer::acceptLocal(unsigned char option) { return option == kEcho || option == kSga; }

bool Peer::acceptRemote(unsigned char option) {
  return option == kTerminalType || option == kNaws || option == kSga;
}

std::string Peer::request(unsigned char verb, unsigned char option) {
  if (verb == DO && him_[option] == Q::No) him_[option] = Q::WantYes;
  if (verb == WILL && us_[option] == Q::No) us_[option] = Q::WantYes;
  if (verb == DONT && him_[option] == Q::Yes) him_[option] = Q::WantNo;
  if (verb == WONT && us_[option] == Q::Yes) us_[option] = Q::WantNo;
  return command(verb, option);
}

std::string Peer::start() {
  std::string out = request(DO, kTerminalType);
  if (earlySend_ && ttypeRequestsLeft_ > 0) {
    --ttypeRequestsLeft_;
    ++ttypeOutstanding_;
    out += std::string{static_cast<char>(IAC),           static_cast<char>(SB),
                       static_cast<char>(kTerminalType), static_cast<char>(kTtypeSend),
                       static_cast<char>(IAC),           static_cast<char>(SE)};
  }
  out += request(WILL, kEcho);
  out += request(WILL, kSga);
  out += request(DO, kNaws);
  return out;
}

void Peer::countCommand(unsigned char verb, unsigned char option, Events& ev) {
  int& n = verbCounts_[static_cast<std::size_t>(verbIndex(verb))][option];
  if (++n == kLoopThreshold) {
    ev.errors.push_back("received " + std::to_string(kLoopThreshold) + " x " + verbName(verb) +
                        " " + std::to_string(option) + ": negotiation loop?");
  }
}

void Peer::answerEnable(Q& state, bool accept, unsigned char asked, unsigned char option,
                        Events& ev) {
  const unsigned char agree = asked == WILL ? DO : WILL;
  const unsigned char refuse = asked == WILL ? DONT : WONT;
  switch (state) {
    case Q::No:
      state = accept ? Q::Yes : Q::No;
      ev.reply += command(accept ? agree : refuse, option);
      break;
    case Q::Yes: break;
    case Q::WantNo: {
      const std::string opt = std::to_string(option);
      ev.errors.push_back(verbName(refuse) + " " + opt + " answered by " + verbName(asked) + " " +
                          opt);
      state = Q::No;
      break;
    }
    case Q::WantYes: state = Q::Yes; break;
  }
}

void Peer::onVerb(unsigned char verb, unsigned char option, Events& ev) {
  ev.observations.push_back("got " + verbName(verb) + " " + std::to_string(option));
  countCommand(verb, option, ev);
  switch (verb) {
    case WILL:
      answerEnable(him_[option], acceptRemote(option), WILL, option, ev);
      if (option == kTerminalType && him_[option] == Q::Yes && !earlySend_ &&
          ttypeOutstanding_ == 0 && ttypeRequestsLeft_ > 0) {
        --ttypeRequestsLeft_;
        ++ttypeOutstanding_;
        ev.reply += std::string{static_cast<char>(IAC),           static_cast<char>(SB),
                                static_cast<char>(kTerminalType), static_cast<char>(kTtypeSend),
                                static_cast<char>(IAC),           static_cast<char>(SE)};
      }
      break;
    case WONT:
      if (him_[option] == Q::Yes) ev.reply += command(DONT, option);
      him_[option] = Q::No;
      break;
    case DO: answerEnable(us_[option], acceptLocal(option), DO, option, ev); break;
    case DONT:
      if (us_[option] == Q::Yes) ev.reply += command(WONT, option);
      us_[option] = Q::No;
      break;
    default: break;
  }
}

void Peer::onSubnegotiation(Events& ev) {
  if (subOverflow_) return;
  if (sub_.empty()) {
    ev.errors.emplace_back("empty subnegotiation");
    return;
  }
  const auto option = static_cast<unsigned char>(sub_[0]);
  const std::string_view body = std::string_view(sub_).substr(1);
  if (option == kTerminalType) {
    if (body.empty() || static_cast<unsigned char>(body[0]) != kTtypeIs) {
      ev.errors.emplace_back("TERMINAL-TYPE subnegotiation that is not IS");
      return;
    }
    const std::string name(body.substr(1));
    ev.terminalTypes.push_back(name);
    ev.observations.push_back("terminal type " + name);
    if (!remoteEnabled(kTerminalType)) {
      ev.errors.emplace_back("terminal type sent while TERMINAL-TYPE is not enabled");
    }
    if (ttypeOutstanding_ == 0) {
      ev.errors.emplace_back("terminal type sent without a SEND request");
      return;
    }
    --ttypeOutstanding_;
    if (ttypeRequestsLeft_ > 0 && remoteEnabled(kTerminalType)) {
      --ttypeRequestsLeft_;
      ++ttypeOutstanding_;
      ev.reply += std::string{static_cast<char>(IAC),           static_cast<char>(SB),
                              static_cast<char>(kTerminalType), static_cast<char>(kTtypeSend),
                              static_cast<char>(IAC),           static_cast<char>(SE)};
    }
    return;
  }
  if (!remoteEnabled(option)) {
    ev.errors.push_back("subnegotiation for option " + std::to_string(option) +
                        ", which is not enabled");
    return;
  }
  if (option == kNaws) {
    if (body.size() != 4) {
      ev.errors.emplace_back("NAWS subnegotiation without 4 bytes");
      return;
    }
    const auto u = [&](std::size_t k) { return static_cast<unsigned char>(body[k]); };
    ev.observations.push_back("window size " + std::to_string(u(0) * 256 + u(1)) + "x" +
                              std::to_string(u(2) * 256 + u(3)));
  }
}

void Peer::feed(std::string_view bytes, Events& ev) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Data:
        if (b == IAC)
          state_ = State::Iac;
        else
          ev.data += ch;
        break;
      case State::Iac:
        if (b == IAC) {
          ev.data += ch;
          state_ = State::Data;
        } else if (b >= WILL) {
          verb_ = b;
          state_ = State::Verb;
        } else if (b == SB) {
          sub_.clear();
          subOverflow_ = false;
          state_ = State::Sub;
        } else if (b >= SE) {
          ev.commands.push_back(std::string{static_cast<char>(IAC), ch});
          if (b == SE) ev.errors.emplace_back("IAC SE without IAC SB");
          state_ = State::Data;
        } else {
          ev.errors.push_back("IAC followed by undefined byte " + hexByte(b));
          state_ = State::Data;
        }
        break;
      case State::Verb:
        ev.commands.push_back(command(verb_, b));
        onVerb(verb_, b, ev);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == IAC) {
          state_ = State::SubIac;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_ += ch;
        } else if (!subOverflow_) {
          subOverflow_ = true;
          ev.errors.push_back("subnegotiation longer than " + std::to_string(kMaxSubnegotiation) +
                              " bytes, discarded");
        }
        break;
      case State::SubIac:
        if (b == IAC) {
          if (sub_.size() < kMaxSubnegotiation) sub_ += ch;
          state_ = State::Sub;
        } else if (b == SE) {
          ev.commands.push_back(std::string{static_cast<char>(IAC), static_cast<char>(SB)} +
                                telnet::escapeData(sub_) +
                                std::string{static_cast<char>(IAC), static_cast<char>(SE)});
          onSubnegotiation(ev);
          state_ = State::Data;
        } else {
          // RFC 854 allows only IAC IAC and IAC SE here; treat the
          // sub-negotiation as abandoned and the byte as a new command.
          ev.errors.push_back("IAC " + commandName(b) + " inside subnegotiation");
          state_ = State::Iac;
          feed(std::string_view(&ch, 1), ev);
        }
        break;
    }
  }
}

void Peer::finish(Events& ev) {
  if (state_ == State::Sub || state_ == State::SubIac) {
    const std::string opt =
        sub_.empty() ? "?" : std::to_string(static_cast<unsigned char>(sub_[0]));
    ev.errors.push_back("connection ended inside an unterminated subnegotiation (option " + opt +
                        ")");
  } else if (state_ == State::Iac || state_ == State::Verb) {
    ev.errors.emplace_back("connection ended inside a telnet command");
  }
  state_ = State::Data;
}

}  // namespace camsim::telnet
