// What the telnet processor and prompt recognition work on: the connection's negotiation, the
// response being received, the text prompts are searched in, and the flags recognition sets. The
// session record of the control layer holds one; the receive worker is handed it through
// telnet::Context.
#pragma once

#include <atomic>

#include "telnet/negotiation.h"

namespace telnet {

inline constexpr int kRxBufferSize = 6400;
// Received text in which prompts are searched: the search window.
inline constexpr int kRecentTextSize = 500;
// A line for the camera: at most 28 characters, a carriage return and the terminator.
inline constexpr int kTxLineSize = 30;

struct ReceiveState {
  // The connection's telnet negotiation; receive worker only (connect starts it afresh before
  // the workers run).
  Negotiation negotiation;
  // rxBuffer and rxCursor are guarded by the session mutex.
  char rxBuffer[kRxBufferSize] = {};
  char* rxCursor = rxBuffer;
  // A completed response nobody has collected yet; guarded by the session mutex. While it is
  // held, received data bytes are not stored, so that what follows a prompt cannot overwrite
  // it.
  bool responseHeld = false;
  // Data bytes of the current response that did not fit rxBuffer; guarded by the mutex.
  int bytesNotStored = 0;
  // The last kRecentTextSize data bytes received since the last recognised prompt, stored
  // or not: prompts are recognised in this text, recentText[recentStart, recentStart +
  // recentLength). The array is twice the window so that the window's bytes move only once
  // per kRecentTextSize bytes received, not on every append; bytes past the window's end are
  // 0. Written by the receive worker only.
  char recentText[2 * kRecentTextSize] = {};
  int recentStart = 0;
  int recentLength = 0;
  // After "Password:" the camera may echo the password as it is typed, or a '*' for each of
  // its characters: such an echo is neither stored nor searched for prompts (a password may
  // hold any marker). `echoOf` holds the password for that while the login dialogue runs,
  // and is wiped once the shell prompt or the app prompt comes. Receive worker only, under
  // the mutex; set by connect before the workers start.
  char echoOf[kTxLineSize] = {};
  bool dropEcho = false;
  int echoMatched = 0;  // bytes of the echo seen so far
  // A line went to app_main and its prompt has not come back yet; guarded by the mutex.
  bool promptOwed = false;

  // Set by recognition, read by the caller's thread.
  std::atomic<int> cameraReady{0};
  std::atomic<int> firmwareQuit{0};
  std::atomic<int> warningLimitReached{0};
  std::atomic<int> warningCount{0};
  std::atomic<int> cmdResult{0};
};

}  // namespace telnet
