#include "telnet/protocol_rx.h"

#include "trace/session_trace.h"

#include <climits>
#include <cstring>

namespace {

using telnet::Context;
using telnet::ReceiveState;

void sendReplyOverSocket(const Context& context, const unsigned char* bytes, int length) {
  platform::socketSend(context.socket, bytes, length);  // send results are ignored
  if (trace::SessionTrace* t = trace::active())
    t->sent(context.trace, trace::Thread::Rx, bytes, length);
}

void sendReply(const Context& context, const unsigned char* bytes, int length) {
  (context.replyTransport != nullptr ? context.replyTransport : sendReplyOverSocket)(context, bytes,
                                                                                     length);
}

telnet::Negotiation& negotiationOf(const Context& context) { return context.receive->negotiation; }

int verbIndex(int verb) { return verb - CProtocolRx::kWill; }

// Moves the recognition window back to the front of its array; what is past it stays 0.
void moveRecentToFront(ReceiveState& s) {
  constexpr size_t kStorage = sizeof s.recentText;
  const size_t length = static_cast<size_t>(s.recentLength);
  std::memmove(s.recentText, s.recentText + s.recentStart, length);
  std::memset(s.recentText + length, 0, kStorage - length);
  s.recentStart = 0;
}

// Keeps the last kRecentTextSize data bytes, in which prompts are recognised. The window
// slides along an array twice its size and is moved back to the front only when an append
// would pass the array's end.
void rememberRecent(ReceiveState& s, const unsigned char* bytes, int length) {
  constexpr int kSize = telnet::kRecentTextSize;
  constexpr int kStorage = static_cast<int>(sizeof s.recentText);
  if (length >= kSize) {
    std::memcpy(s.recentText, bytes + (length - kSize), kSize);
    std::memset(s.recentText + kSize, 0, static_cast<size_t>(kStorage - kSize));
    s.recentStart = 0;
    s.recentLength = kSize;
    return;
  }
  if (s.recentStart + s.recentLength + length > kStorage) moveRecentToFront(s);
  std::memcpy(s.recentText + s.recentStart + s.recentLength, bytes, static_cast<size_t>(length));
  s.recentLength += length;
  if (s.recentLength > kSize) {
    s.recentStart += s.recentLength - kSize;
    s.recentLength = kSize;
  }
}

// Data text into the recognition text and, as far as rxBuffer has room and no completed
// response is held, at rxCursor; the last byte of rxBuffer stays free for the terminator.
void keepText(ReceiveState& s, const unsigned char* bytes, int length) {
  rememberRecent(s, bytes, length);
  if (s.responseHeld) return;
  char* const last = s.rxBuffer + telnet::kRxBufferSize - 1;
  const int room = static_cast<int>(last - s.rxCursor);
  const int stored = length < room ? length : room;
  std::memcpy(s.rxCursor, bytes, static_cast<size_t>(stored));
  s.rxCursor += stored;
  const int notStored = length - stored;
  s.bytesNotStored =
      s.bytesNotStored > INT_MAX - notStored ? INT_MAX : s.bytesNotStored + notStored;
}

// keepText for one byte, without the copies: the path of every byte that arrives one at a
// time (inside telnet commands, or after a NUL).
void keepByte(ReceiveState& s, char byte) {
  constexpr int kSize = telnet::kRecentTextSize;
  constexpr int kStorage = static_cast<int>(sizeof s.recentText);
  if (s.recentStart + s.recentLength == kStorage) moveRecentToFront(s);
  s.recentText[s.recentStart + s.recentLength] = byte;
  if (s.recentLength == kSize) {
    ++s.recentStart;
  } else {
    ++s.recentLength;
  }
  if (s.responseHeld) return;
  if (s.rxCursor < s.rxBuffer + telnet::kRxBufferSize - 1) {
    *s.rxCursor++ = byte;
  } else if (s.bytesNotStored < INT_MAX) {
    ++s.bytesNotStored;
  }
}

void reply(const Context& context, int verb, int option) {
  telnet::Negotiation& n = negotiationOf(context);
  const int direction = verb == CProtocolRx::kDo || verb == CProtocolRx::kDont ? 0 : 1;
  int& said = n.lastSaid[direction][option & 0xFF];
  if (n.repeatedRequest && said == verb) return;
  said = verb;
  const unsigned char bytes[3] = {CProtocolRx::kIac, static_cast<unsigned char>(verb),
                                  static_cast<unsigned char>(option)};
  sendReply(context, bytes, 3);
}

// Bytes of a sub-negotiation nobody listens to, until IAC SE.
void discardByte(const Context& /*context*/, unsigned char /*byte*/) {}

void termTypeSubneg(const Context& context, unsigned char byte);

struct TermTypeRow {
  const char* name;
  CProtocolRx::ByteSink sink;
};
constexpr TermTypeRow kTermTypes[] = {
    {"NVT", CProtocolRx::storeByte},
    {"ANSI", CProtocolRx::storeByte},
};

// Row min(counter, 1); the counter only takes the values 0, 1 and 2.
const TermTypeRow& currentTermType(const telnet::Negotiation& n) {
  return kTermTypes[n.termTypeCounter >= 1 ? 1 : 0];
}

void refuseReply(const Context& context, int verb, int option) {
  if (verb == CProtocolRx::kWill) reply(context, CProtocolRx::kDont, option);
  if (verb == CProtocolRx::kDo) reply(context, CProtocolRx::kWont, option);
}

void echoReply(const Context& context, int verb, int option) {
  switch (verb) {
    case CProtocolRx::kWill: reply(context, CProtocolRx::kDo, option); break;
    case CProtocolRx::kWont: reply(context, CProtocolRx::kDont, option); break;
    case CProtocolRx::kDo:
    case CProtocolRx::kDont: reply(context, CProtocolRx::kWont, option); break;
    default: break;
  }
}

void sgaReply(const Context& context, int verb, int option) {
  switch (verb) {
    case CProtocolRx::kWill:
      reply(context, CProtocolRx::kDo, option);
      reply(context, CProtocolRx::kWill, option);
      reply(context, CProtocolRx::kDo, CProtocolRx::kEcho);
      break;
    case CProtocolRx::kWont:
      reply(context, CProtocolRx::kDont, option);
      reply(context, CProtocolRx::kWont, option);
      break;
    case CProtocolRx::kDo: reply(context, CProtocolRx::kDo, option); break;
    case CProtocolRx::kDont: reply(context, CProtocolRx::kDont, option); break;
    default: break;
  }
}

void termTypeReply(const Context& context, int verb, int option) {
  if (verb == CProtocolRx::kWill) reply(context, CProtocolRx::kDont, option);
  if (verb == CProtocolRx::kDo) reply(context, CProtocolRx::kWill, option);
}

struct OptionRow {
  int code;
  CProtocolRx::VerbHandler onVerb;
  CProtocolRx::ByteSink subnegSink;
};
constexpr int kAnyOption = 256;
const OptionRow kOptions[] = {
    {CProtocolRx::kEcho, echoReply, nullptr},
    {CProtocolRx::kSuppressGoAhead, sgaReply, nullptr},
    {CProtocolRx::kTerminalType, termTypeReply, termTypeSubneg},
    {kAnyOption, refuseReply, nullptr},
};

const OptionRow& optionRow(int code) {
  for (const OptionRow& row : kOptions) {
    if (row.code == code || row.code == kAnyOption) return row;
  }
  return kOptions[sizeof kOptions / sizeof kOptions[0] - 1];
}

void termTypeSubneg(const Context& context, unsigned char byte) {
  if (byte != CProtocolRx::kTermTypeSend) return;
  telnet::Negotiation& n = negotiationOf(context);
  n.termTypeCounter = n.termTypeCounter == 2 ? 0 : n.termTypeCounter + 1;
  const char* name = currentTermType(n).name;
  const size_t nameLength = std::strlen(name);
  unsigned char message[16];
  size_t length = 0;
  message[length++] = CProtocolRx::kIac;
  message[length++] = CProtocolRx::kSb;
  message[length++] = CProtocolRx::kTerminalType;
  message[length++] = CProtocolRx::kTermTypeIs;
  std::memcpy(message + length, name, nameLength);
  length += nameLength;
  message[length++] = CProtocolRx::kIac;
  message[length++] = CProtocolRx::kSe;
  sendReply(context, message, static_cast<int>(length));
}

}  // namespace

namespace telnet {

Negotiation::Negotiation() { startConnection(); }

void Negotiation::startConnection() {
  state = CProtocolRx::kData;
  pendingVerb = CProtocolRx::kSb;
  byteSink = currentTermType(*this).sink;
  std::memset(received, 0, sizeof received);
  std::memset(lastSaid, 0, sizeof lastSaid);
  repeatedRequest = false;
}

}  // namespace telnet

void CProtocolRx::processByte(const Context& context, unsigned char byte) {
  telnet::Negotiation& n = negotiationOf(context);
  switch (n.state) {
    case kData:
      if (byte == kIac) {
        n.state = kCommand;
      } else {
        n.byteSink(context, byte);
      }
      return;
    case kCommand:
      n.state = kData;
      if (byte == kSe) {
        n.byteSink = currentTermType(n).sink;  // sub-negotiation over
      } else if (byte >= kSb && byte <= kDont) {
        n.pendingVerb = byte;
        n.state = kOption;
      } else if (byte == kIac) {
        n.byteSink(context, byte);  // escaped data byte
      }
      return;
    case kOption:
    default: {
      n.state = kData;
      const OptionRow& row = optionRow(byte);
      if (n.pendingVerb == kSb) {
        n.byteSink = row.subnegSink != nullptr ? row.subnegSink : discardByte;
      } else {
        bool& received = n.received[verbIndex(n.pendingVerb)][byte];
        n.repeatedRequest = received;
        received = true;
        row.onVerb(context, n.pendingVerb, byte);
        n.repeatedRequest = false;
      }
      return;
    }
  }
}

void CProtocolRx::processBytes(const Context& context, const unsigned char* bytes, int length) {
  const telnet::Negotiation& n = negotiationOf(context);
  int i = 0;
  while (i < length) {
    if (n.state != kData || n.byteSink != &CProtocolRx::storeByte) {
      processByte(context, bytes[i++]);
      continue;
    }
    // A run of bytes that are neither IAC nor NUL is stored in one go.
    int run = 0;
    while (i + run < length && bytes[i + run] != kIac && bytes[i + run] != 0) ++run;
    storeText(*context.receive, bytes + i, run);
    i += run;
    if (i < length) processByte(context, bytes[i++]);
  }
}

void CProtocolRx::storeByte(const Context& context, unsigned char byte) {
  if (byte == 0) return;
  ReceiveState& s = *context.receive;
  if (s.dropEcho) {
    storeText(s, &byte, 1);
  } else {
    keepByte(s, static_cast<char>(byte));
  }
}

void CProtocolRx::storeText(ReceiveState& s, const unsigned char* bytes, int length) {
  // The camera's echo of the password (or a '*' for each character) is dropped, byte by
  // byte; blanks before it belong to the prompt's line, and any other byte ends the echo.
  const size_t passwordLength = s.dropEcho ? strnlen(s.echoOf, sizeof s.echoOf) : 0;
  while (length > 0 && s.dropEcho) {
    const char c = static_cast<char>(*bytes);
    if (c == s.echoOf[s.echoMatched] || c == '*') {
      ++s.echoMatched;
      s.dropEcho = static_cast<size_t>(s.echoMatched) < passwordLength;
    } else if (s.echoMatched == 0 && (c == ' ' || c == '\t')) {
      keepText(s, bytes, 1);
    } else {
      s.dropEcho = false;
      break;
    }
    ++bytes;
    --length;
  }
  if (length > 0) keepText(s, bytes, length);
}
