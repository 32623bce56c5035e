#include "trace/telnet_text.h"

#include <cstdio>

namespace trace {
namespace {

constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr int kTerminalType = 24;

const char* commandName(int code) {
  switch (code) {
    case kSe: return "SE";
    case 241: return "NOP";
    case 242: return "DM";
    case 243: return "BRK";
    case 244: return "IP";
    case 245: return "AO";
    case 246: return "AYT";
    case 247: return "EC";
    case 248: return "EL";
    case 249: return "GA";
    case kSb: return "SB";
    case kWill: return "WILL";
    case kWont: return "WONT";
    case kDo: return "DO";
    case kDont: return "DONT";
    default: return nullptr;
  }
}

const char* controlName(unsigned char byte) {
  switch (byte) {
    case 0: return "<NUL>";
    case 7: return "<BEL>";
    case 8: return "<BS>";
    case 9: return "<TAB>";
    case 10: return "<LF>";
    case 13: return "<CR>";
    case 27: return "<ESC>";
    case 127: return "<DEL>";
    default: return nullptr;
  }
}

}  // namespace

const char* telnetOptionName(int option) {
  switch (option) {
    case 0: return "BINARY";
    case 1: return "ECHO";
    case 3: return "SGA";
    case 5: return "STATUS";
    case 6: return "TM";
    case kTerminalType: return "TTYPE";
    case 31: return "NAWS";
    case 32: return "TSPEED";
    case 33: return "LFLOW";
    case 34: return "LINEMODE";
    case 35: return "XDISPLOC";
    case 36: return "ENVIRON";
    case 39: return "NEW-ENVIRON";
    default: return nullptr;
  }
}

void TelnetText::word(const char* text, std::string& out) {
  if (quoted_) {
    out += '"';
    quoted_ = false;
  }
  if (!out.empty() && out.back() != ' ') out += ' ';
  out += text;
}

void TelnetText::number(int value, std::string& out) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%d", value);
  word(digits, out);
}

void TelnetText::text(unsigned char byte, std::string& out) {
  if (!quoted_) {
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += '"';
    quoted_ = true;
  }
  if (const char* name = controlName(byte); name != nullptr) {
    out += name;
  } else if (byte < 0x20 || byte > 0x7E) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "<0x%02X>", byte);
    out += hex;
  } else {
    if (byte == '"' || byte == '\\') out += '\\';
    out += static_cast<char>(byte);
  }
}

// A byte inside a sub-negotiation: the terminal type's SEND and IS by name, its name as text,
// other options' bytes as numbers.
void TelnetText::subData(unsigned char byte, std::string& out) {
  const bool first = subBytes_++ == 0;
  if (subOption_ == kTerminalType && first && (byte == 0 || byte == 1)) {
    word(byte == 0 ? "IS" : "SEND", out);
  } else if (subOption_ == kTerminalType && !first) {
    text(byte, out);
  } else {
    number(byte, out);
  }
}

void TelnetText::add(unsigned char byte, std::string& out) {
  switch (state_) {
    case State::Data:
      if (byte == kIac) {
        state_ = State::Command;
      } else {
        text(byte, out);
      }
      return;
    case State::Command:
      state_ = State::Data;
      if (byte == kIac) {
        text(byte, out);  // an escaped data byte 255
        return;
      }
      word("IAC", out);
      if (const char* name = commandName(byte); name != nullptr) {
        word(name, out);
      } else {
        number(byte, out);
      }
      if (byte >= kWill && byte <= kDont) state_ = State::Option;
      if (byte == kSb) state_ = State::SubOption;
      return;
    case State::Option:
    case State::SubOption:
      if (const char* name = telnetOptionName(byte); name != nullptr) {
        word(name, out);
      } else {
        number(byte, out);
      }
      if (state_ == State::SubOption) {
        subOption_ = byte;
        subBytes_ = 0;
        state_ = State::SubData;
      } else {
        state_ = State::Data;
      }
      return;
    case State::SubData:
      if (byte == kIac) {
        state_ = State::SubCommand;
      } else {
        subData(byte, out);
      }
      return;
    case State::SubCommand:
    default:
      if (byte == kIac) {
        state_ = State::SubData;
        subData(byte, out);
        return;
      }
      word("IAC", out);
      if (const char* name = commandName(byte); name != nullptr) {
        word(name, out);
      } else {
        number(byte, out);
      }
      state_ = byte == kSe ? State::Data : State::SubData;
      return;
  }
}

void TelnetText::add(const unsigned char* bytes, int length, std::string& out) {
  for (int i = 0; i < length; ++i) add(bytes[i], out);
}

void TelnetText::addHidden(const char* hiddenWord, std::string& out) { word(hiddenWord, out); }

void TelnetText::endLine(std::string& out) {
  if (quoted_) out += '"';
  quoted_ = false;
}

void TelnetText::reset() {
  state_ = State::Data;
  subOption_ = 0;
  subBytes_ = 0;
  quoted_ = false;
}

}  // namespace trace
