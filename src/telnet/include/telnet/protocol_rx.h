// The telnet byte processor: separates data from telnet commands, answers option
// negotiation with fixed replies and the terminal-type request, and hands data bytes to
// the current byte sink (normally storeByte, which appends to rxBuffer). It is handed the
// connection it works for with every call (telnet::Context: the socket replies go to, the
// receive state data goes into and whose negotiation it keeps) and holds no state of its own.
#pragma once

#include "platform/platform.h"
#include "telnet/context.h"
#include "telnet/receive_state.h"

class CProtocolRx {
 public:
  using ByteSink = telnet::ByteSink;
  using VerbHandler = void (*)(const telnet::Context& context, int verb, int option);

  // Telnet codes.
  static constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240;
  static constexpr int kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24;
  static constexpr int kTermTypeIs = 0, kTermTypeSend = 1;
  // Parse states.
  static constexpr int kData = 0, kCommand = 1, kOption = 2;

  virtual ~CProtocolRx() = default;

  // Feeds one received byte; replies go to context.socket (or context.replyTransport), data
  // into *context.receive, whose negotiation records what the byte changes.
  static void processByte(const telnet::Context& context, unsigned char byte);
  // Feeds `length` received bytes in order; the same as processByte for each, with runs of
  // plain text stored in one go.
  static void processBytes(const telnet::Context& context, const unsigned char* bytes, int length);
  // Display sink: stores a non-zero byte as storeText does; zero bytes are dropped.
  static void storeByte(const telnet::Context& context, unsigned char byte);
  // Data text (no NUL, no telnet) into the receive state: kept in the recognition text, and
  // stored at rxCursor as far as rxBuffer has room, its last byte kept free for the
  // terminator; the rest is counted as not stored. Nothing is stored while a completed
  // response is held; the camera's echo of the password is neither stored nor kept.
  static void storeText(telnet::ReceiveState& state, const unsigned char* bytes, int length);
};
