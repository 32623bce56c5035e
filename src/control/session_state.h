// The process's one camera session: its objects, events, buffers and flags, shared by the
// caller's thread and the two workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

class CSocketRx;
class CSocketTx;

namespace camera {

inline constexpr int kRxBufferSize = 6400;
inline constexpr int kTxLineSize = 30;
inline constexpr int kTelnetPort = 23;
inline constexpr int kMinTimeoutMs = 2000;
inline constexpr int kMaxLineLength = 28;
// Received text in which prompts are searched: the search window.
inline constexpr int kRecentTextSize = 500;

// The connection record: the stream socket and the camera's address.
struct SocketDx {
  platform::Socket sock = nullptr;
  platform::Ipv4Address addr;
};

struct SessionState {
  // Session objects.
  SocketDx* socketDx = nullptr;
  platform::Socket connectedSocket = nullptr;
  CSocketRx* socketRx = nullptr;
  CSocketTx* socketTx = nullptr;
  platform::NetworkInfo wsaData;
  bool networkStarted = false;  // this session holds a network stack start-up

  // Synchronisation objects.
  platform::Handle ghLogin = nullptr;
  platform::Handle ghPassword = nullptr;
  platform::Handle ghSys = nullptr;
  platform::Handle ghApp = nullptr;
  platform::Handle ghTx = nullptr;
  platform::Handle ghRx = nullptr;
  platform::Handle ghMutex = nullptr;
  platform::Handle ghTxThread = nullptr;
  platform::Handle ghRxThread = nullptr;

  // Handle sets the caller waits on.
  platform::Handle connectWaitSet[6] = {};   // login, password, sys, app, tx thread, rx thread
  platform::Handle responseWaitSet[4] = {};  // app, tx thread, rx thread, sys
  platform::Handle workerSet[2] = {};        // tx thread, rx thread

  // Exchange buffers. rxBuffer and rxCursor are guarded by ghMutex; txLine by txLineLock.
  char rxBuffer[kRxBufferSize] = {};
  char* rxCursor = rxBuffer;
  // A completed response nobody has collected yet; guarded by ghMutex. While it is held,
  // received data bytes are not stored, so that what follows a prompt cannot overwrite it.
  bool responseHeld = false;
  // Data bytes of the current response that did not fit rxBuffer; guarded by ghMutex.
  int bytesNotStored = 0;
  // The last kRecentTextSize data bytes received since the last recognised prompt, stored
  // or not: prompts are recognised in this text. Written by the receive worker only.
  char recentText[kRecentTextSize] = {};
  int recentLength = 0;
  // After "Password:" the camera may echo the password as it is typed, or a '*' for each of
  // its characters: such an echo is neither stored nor searched for prompts (a password may
  // hold any marker). `echoOf` holds the password for that while the login dialogue runs,
  // and is wiped once the shell prompt or the app prompt comes. Receive worker only, under
  // ghMutex; set by connect before the workers start.
  char echoOf[kTxLineSize] = {};
  bool dropEcho = false;
  int echoMatched = 0;  // bytes of the echo seen so far
  // A line went to app_main and its prompt has not come back yet; guarded by ghMutex.
  bool promptOwed = false;
  char txLine[kTxLineSize] = {};
  std::mutex txLineLock;
  // Lines handed over and lines the transmit worker has sent, counted so that a caller can
  // wait until its line went out; guarded by txLineLock.
  unsigned linesHandedOver = 0;
  unsigned linesSent = 0;
  bool transmitterGone = false;  // the transmit worker has ended: nothing more goes out
  std::condition_variable lineDone;

  // Flags and counters.
  std::atomic<int> cameraReady{0};
  std::atomic<int> firmwareQuit{0};
  std::atomic<int> warningLimitReached{0};
  std::atomic<int> warningCount{0};
  std::atomic<int> cmdResult{0};
  std::atomic<int> txEnded{0};
  std::atomic<int> rxEnded{0};
  std::atomic<int> txExitCode{0};
  std::atomic<int> rxExitCode{0};
};

// The process-wide session record.
extern SessionState& gSession;  // never destroyed: the workers may outlive static destruction

// True from the creation of the connection record until releaseSession.
bool sessionExists();

// Puts `line` (at most kTxLineSize - 1 bytes, already ending in CR) into txLine and has
// the transmit worker send it. Returns the line's number for waitLineSent.
unsigned sendLine(const char* line);
enum class LineStatus { Sent, NotSent, TimedOut };
// Waits at most `timeout` ms (or without limit) until line `number` went out, or the
// transmit worker ended without sending it.
LineStatus waitLineSent(unsigned number, int timeout);
// The transmit worker: line `number` (the one it copied last) went out.
void markLineSent(unsigned number);
// The transmit worker is ending, or (false) a new one is about to start.
void markTransmitterGone(bool gone);
// Wipes txLine when it still holds `line` (a password that was handed over).
void forgetTxLine(const char* line);
// Copies txLine for the transmit worker; returns the line's number.
unsigned copyTxLine(char* out, int size);

// Marks the receive worker to stop and interrupts its socket, which makes a pending receive
// return. 0, or -8 when interrupting the socket failed.
int stopReceiver();

// Closes every handle, the connection and the workers of the session, and forgets them.
// Only called once both workers are seen ended (or were never started).
void releaseSession();

// Empties rxBuffer, puts the cursor back at its start and releases a held response.
void clearRxBuffer();

}  // namespace camera
