#include "telnet/outgoing_line.h"

#include <chrono>
#include <cstring>

#include "platform/wipe.h"

namespace telnet {
namespace {

// Counters wrap: compare by distance.
bool reached(unsigned counter, unsigned number) { return static_cast<int>(counter - number) >= 0; }

unsigned copyLine(OutgoingLine& out, char* copy, int size, bool* secret) {
  if (secret != nullptr) *secret = out.secret;
  std::memset(copy, 0, static_cast<size_t>(size));
  std::strncpy(copy, out.txLine, static_cast<size_t>(size) - 1);
  out.linesTaken = out.linesHandedOver;
  return out.linesHandedOver;
}

}  // namespace

LinePause pauseFromNow(int ms) { return {Clock::now() + std::chrono::milliseconds(ms), ms}; }

unsigned putLine(OutgoingLine& out, const char* line, bool secret, LinePause pause) {
  std::lock_guard lock(out.txLineLock);
  out.secret = secret;
  out.pause = pause;
  std::memset(out.txLine, 0, sizeof out.txLine);
  std::strncpy(out.txLine, line, sizeof out.txLine - 1);
  return ++out.linesHandedOver;
}

unsigned takeLine(OutgoingLine& out, char* copy, int size, bool* secret) {
  std::lock_guard lock(out.txLineLock);
  return copyLine(out, copy, size, secret);
}

bool takeLineWhenDue(OutgoingLine& out, char* copy, int size, bool* secret, unsigned* number,
                     LinePause* pause) {
  std::lock_guard lock(out.txLineLock);
  *pause = out.pause;
  if (out.pause.ms > 0 && Clock::now() < out.pause.due) return false;
  *number = copyLine(out, copy, size, secret);
  return true;
}

bool lineTaken(OutgoingLine& out, unsigned number) {
  std::lock_guard lock(out.txLineLock);
  return reached(out.linesTaken, number);
}

void markLineSent(OutgoingLine& out, unsigned number) {
  bool waited = false;
  {
    std::lock_guard lock(out.txLineLock);
    out.linesSent = number;
    waited = out.lineWaiters > 0;
  }
  if (waited) out.lineDone.notify_all();
}

void markTransmitterGone(OutgoingLine& out, bool gone) {
  {
    std::lock_guard lock(out.txLineLock);
    out.transmitterGone = gone;
  }
  out.lineDone.notify_all();
}

LineStatus waitLineSent(OutgoingLine& out, unsigned number, int timeout) {
  std::unique_lock lock(out.txLineLock);
  const auto sent = [&] { return reached(out.linesSent, number); };
  const auto settled = [&] { return sent() || out.transmitterGone; };
  ++out.lineWaiters;
  bool inTime = true;
  if (timeout < 0) {
    out.lineDone.wait(lock, settled);
  } else {
    inTime = out.lineDone.wait_for(lock, std::chrono::milliseconds(timeout), settled);
  }
  --out.lineWaiters;
  if (!inTime) return LineStatus::TimedOut;
  return sent() ? LineStatus::Sent : LineStatus::NotSent;
}

void forgetLine(OutgoingLine& out, const char* line) {
  std::lock_guard lock(out.txLineLock);
  if (std::strncmp(out.txLine, line, sizeof out.txLine) != 0) return;
  platform::wipe(out.txLine, sizeof out.txLine);
}

}  // namespace telnet
