// The line the transmit worker sends next: the caller's thread puts it here and signals the
// worker, which waits out the line's pause, copies it out, sends it and reports it sent. The
// session record of the control layer holds one; the transmit worker is handed it through
// telnet::Context.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "telnet/receive_state.h"

namespace telnet {

using Clock = std::chrono::steady_clock;

// When a line may go out: not before `due`. `ms` is the pause that ends there, for the
// trace; 0 for a line that goes at once.
struct LinePause {
  Clock::time_point due{};
  int ms = 0;
};
// A pause of `ms` that starts now.
LinePause pauseFromNow(int ms);

struct OutgoingLine {
  char txLine[kTxLineSize] = {};
  bool secret = false;    // txLine holds the password
  LinePause pause;        // txLine's
  std::mutex txLineLock;  // guards everything here
  // Lines handed over, lines the transmit worker has taken to send (their pause over) and
  // lines it has sent, counted so that a caller can tell whether its line has gone and wait
  // until it went out.
  unsigned linesHandedOver = 0;
  unsigned linesTaken = 0;
  unsigned linesSent = 0;
  bool transmitterGone = false;  // the transmit worker has ended: nothing more goes out
  std::condition_variable lineDone;
  int lineWaiters = 0;  // callers in waitLineSent: nobody is woken when there are none
};

// Puts `line` (at most kTxLineSize - 1 bytes) into txLine, to go out once `pause` is over;
// returns the line's number.
unsigned putLine(OutgoingLine& out, const char* line, bool secret = false, LinePause pause = {});
// Copies txLine for the transmit worker, whatever its pause; returns the line's number.
unsigned takeLine(OutgoingLine& out, char* copy, int size, bool* secret = nullptr);
// The transmit worker's take: copies txLine as takeLine does and returns true once its pause
// is over; while it is not, copies nothing and returns false. `pause` gets the line's pause
// either way.
bool takeLineWhenDue(OutgoingLine& out, char* copy, int size, bool* secret, unsigned* number,
                     LinePause* pause);
// True once line `number` (or a later one) has been taken to be sent: its pause is over and
// what the camera answers from now on answers it.
bool lineTaken(OutgoingLine& out, unsigned number);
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
