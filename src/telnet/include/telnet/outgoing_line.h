// The line the transmit worker sends next: the caller's thread puts it here and signals the
// worker, which copies it out, sends it and reports it sent. The session record of the
// control layer holds one; the transmit worker is handed it through telnet::Context.
#pragma once

#include <condition_variable>
#include <mutex>

#include "telnet/receive_state.h"

namespace telnet {

struct OutgoingLine {
  char txLine[kTxLineSize] = {};
  bool secret = false;    // txLine holds the password
  std::mutex txLineLock;  // guards everything here
  // Lines handed over and lines the transmit worker has sent, counted so that a caller can
  // wait until its line went out.
  unsigned linesHandedOver = 0;
  unsigned linesSent = 0;
  bool transmitterGone = false;  // the transmit worker has ended: nothing more goes out
  std::condition_variable lineDone;
  int lineWaiters = 0;  // callers in waitLineSent: nobody is woken when there are none
};

// Puts `line` (at most kTxLineSize - 1 bytes) into txLine; returns the line's number.
unsigned putLine(OutgoingLine& out, const char* line, bool secret = false);
// Copies txLine for the transmit worker; returns the line's number.
unsigned takeLine(OutgoingLine& out, char* copy, int size, bool* secret = nullptr);
// Line `number` went out.
void markLineSent(OutgoingLine& out, unsigned number);
// The transmit worker is ending, or (false) a new one is about to start.
void markTransmitterGone(OutgoingLine& out, bool gone);

enum class LineStatus { Sent, NotSent, TimedOut };
// Waits at most `timeout` ms (or without limit, when negative) until line `number` went out,
// or the transmit worker ended without sending it.
LineStatus waitLineSent(OutgoingLine& out, unsigned number, int timeout);
// Wipes txLine when it still holds `line` (a password that was handed over).
void forgetLine(OutgoingLine& out, const char* line);

}  // namespace telnet
