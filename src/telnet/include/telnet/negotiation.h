// The telnet negotiation of one connection, as the byte processor keeps it: where the byte
// stream stands (data, after IAC, after a verb), where data bytes go, the requests received
// and what this side said last about each option. Each connection has its own, in its
// receive state, so that what one camera negotiated never answers another.
#pragma once

namespace telnet {

struct Context;

// Where the processor puts a data byte: the display (storeByte), a sub-negotiation's reader,
// or nowhere.
using ByteSink = void (*)(const Context& context, unsigned char byte);

struct Negotiation {
  // A fresh connection's negotiation, the terminal-type cycle at its start.
  Negotiation();

  // Puts the parse state back to plain data for a new connection and forgets what the last
  // one negotiated. The terminal-type cycle goes on: it belongs to the session, across its
  // connections.
  void startConnection();

  int state = 0;          // CProtocolRx::kData, kCommand or kOption
  int pendingVerb = 250;  // the verb of a command whose option byte is still to come (SB)
  // The sink of the terminal-type row in use, or that of a sub-negotiation under way.
  ByteSink byteSink = nullptr;
  // The requests received, by verb (WILL, WONT, DO, DONT) and option, and what this side
  // said last about each option, for the peer's side (DO, DONT) and its own (WILL, WONT). A
  // request that arrives again gets no reply that would only repeat what this side said
  // last, so two sides that answer every request cannot loop.
  bool received[4][256] = {};
  int lastSaid[2][256] = {};     // by direction (DO/DONT, WILL/WONT): the verb sent last, or 0
  bool repeatedRequest = false;  // the request being answered came before
  // Which terminal type the next SEND request is answered with: 0, 1 or 2; row min(n, 1).
  int termTypeCounter = 0;
};

}  // namespace telnet
