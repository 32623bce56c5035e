// What the telnet layer is handed by the session that owns it: the connection, the state it
// works on, the events it signals and its source in the trace. The control layer fills one
// when it starts a session's workers and passes it down; each worker keeps its own copy.
// Tests and fuzzers fill one to drive the processor directly. The telnet layer holds no
// session of its own.
#pragma once

#include "platform/platform.h"
#include "telnet/outgoing_line.h"
#include "telnet/receive_state.h"

namespace trace {
class Source;
}  // namespace trace

namespace telnet {

// The events the receive worker signals when recognition finds a prompt.
struct PromptEvents {
  platform::Handle login = nullptr;
  platform::Handle password = nullptr;
  platform::Handle shell = nullptr;
  platform::Handle app = nullptr;
};

struct Context;
// Where the processor's replies to negotiation go. Tests and fuzzers capture them instead.
using ReplyTransport = void (*)(const Context& context, const unsigned char* bytes, int length);

struct Context {
  platform::Socket socket = nullptr;  // the connection; replies to negotiation go here too
  // Replies go to `socket` unless a transport is named.
  ReplyTransport replyTransport = nullptr;
  // The receive side: written by the processor and recognition under `mutex`.
  ReceiveState* receive = nullptr;
  platform::Handle mutex = nullptr;  // guards *receive between the receive worker and callers
  PromptEvents prompts;
  // The transmit side: the line to send and the event that wakes the transmit worker.
  OutgoingLine* outgoing = nullptr;
  platform::Handle transmitWake = nullptr;
  // The session's source in the trace: its name on the workers' lines, and its received
  // stream there. nullptr: their lines are of no session.
  trace::Source* trace = nullptr;
};

}  // namespace telnet
