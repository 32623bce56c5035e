// A camera session: its objects, events, buffers and flags, shared by the caller's thread and
// the two workers, and the gate its calls take turns at. The control layer is handed the
// session it works on. The parts the telnet layer works on (the receive state and the
// outgoing line) are the state's bases: the workers are handed them through a
// telnet::Context (telnetContext) and never see the rest.
#pragma once

#include <atomic>

#include "control/call_gate.h"
#include "platform/platform.h"
#include "telnet/context.h"
#include "telnet/outgoing_line.h"
#include "telnet/receive_state.h"
#include "trace/trace_source.h"

class CSocketRx;
class CSocketTx;

namespace camera {

using telnet::kRecentTextSize;
using telnet::kRxBufferSize;
using telnet::kTxLineSize;
inline constexpr int kTelnetPort = 23;
inline constexpr int kMinTimeoutMs = 2000;
inline constexpr int kMaxLineLength = 28;

// The connection record: the stream socket and the camera's address.
struct SocketDx {
  platform::Socket sock = nullptr;
  platform::Ipv4Address addr;
};

// Positions in the handle sets the caller waits on; Count is the size of the set.
// connectWaitSet: the login dialogue and the workers.
enum class ConnectWait { Login, Password, Sys, App, TxThread, RxThread, Count };
// responseWaitSet: app_main's answer to a line, the workers, and the shell prompt.
enum class ResponseWait { App, TxThread, RxThread, Sys, Count };
// workerSet: both workers, waited on together.
enum class WorkerWait { TxThread, RxThread, Count };

// The state of a session. The negotiation, rxBuffer, rxCursor, responseHeld, the recognition
// text, the echo, promptOwed, the flags recognition sets and the warning counters come from
// telnet::ReceiveState; txLine, its lock and the line counters from telnet::OutgoingLine.
struct SessionState : telnet::ReceiveState, telnet::OutgoingLine {
  // Session objects.
  SocketDx* socketDx = nullptr;
  platform::Socket connectedSocket = nullptr;
  CSocketRx* socketRx = nullptr;
  CSocketTx* socketTx = nullptr;
  platform::NetworkInfo wsaData;
  bool networkStarted = false;     // this session holds a network stack start-up
  unsigned processGeneration = 0;  // the process that made the session (after fork())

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

  // Handle sets the caller waits on, by the positions named above.
  platform::Handle connectWaitSet[static_cast<int>(ConnectWait::Count)] = {};
  platform::Handle responseWaitSet[static_cast<int>(ResponseWait::Count)] = {};
  platform::Handle workerSet[static_cast<int>(WorkerWait::Count)] = {};

  // The workers' ends, as the caller's thread has seen them.
  std::atomic<int> txEnded{0};
  std::atomic<int> rxEnded{0};
  std::atomic<int> txExitCode{0};
  std::atomic<int> rxExitCode{0};
};

// One camera session. Its state is made anew as a whole where the session has to forget
// what it held (a forked child leaving its parent's session); the gate is not, since other
// calls may be waiting at it then, nor its trace source, whose name it keeps. A session whose
// workers may still run is never destroyed.
struct Session {
  Session() = default;
  // The default session of the three exports: named s0 in the trace.
  explicit Session(trace::Source::DefaultSession named) : trace(named) {}

  SessionState state;
  CallGate gate;        // calls on this session take turns
  trace::Source trace;  // its name on its lines of the trace, and its stream there
};

// True from the creation of the connection record until releaseSession.
bool sessionExists(const Session& session);

// True when the session was made by the process this one was forked from: its connection
// and workers are the parent's.
bool sessionInherited(const Session& session);
// Forgets the parent's session in a forked child without touching its connection or its
// workers (only this process's descriptor is closed), so that the child can connect one of its
// own; the answer is CAMERA_ERR_NOT_READY, saying the session belongs to the parent process.
int leaveInheritedSession(Session& session, char* message);

// What the session's workers are handed: the connected socket, the session's receive state
// and outgoing line, the mutex, the prompt events and the transmit event. Filled once the
// handles exist, before the workers start.
telnet::Context telnetContext(Session& session);

// The camera needs a pause between its prompt and the next line: each command line and
// disconnect's "bye" go out this long after the call passed its checks (outside the call's
// limit, which starts when the pause ends).
constexpr int kLinePauseMs = 100;
using telnet::LinePause;
// A command line's pause, starting now: the line is handed over at once and the transmit
// worker waits the pause out before it sends it (the trace shows it as the worker's).
LinePause commandLinePause();
// Sleeps kLinePauseMs on the caller's thread, and shows the pause in the trace: bye's pause,
// after which "bye" is handed over.
void pauseBeforeLine(Session& session);

// Puts `line` (at most kTxLineSize - 1 bytes, already ending in CR) into txLine and has
// the transmit worker send it once `pause` is over (at once without one). Returns the
// line's number for waitLineSent and lineTaken.
unsigned sendLine(Session& session, const char* line, bool secret = false, LinePause pause = {});
// True once the transmit worker has taken line `number` to send it, its pause over: a
// response that completed before then does not answer it.
bool lineTaken(Session& session, unsigned number);
using telnet::LineStatus;
// Waits at most `timeout` ms (or without limit) until line `number` went out, or the
// transmit worker ended without sending it.
LineStatus waitLineSent(Session& session, unsigned number, int timeout);
// What the transmit worker does with the session's line (telnet::markLineSent,
// telnet::takeLine), for tests that stand in for it.
void markLineSent(Session& session, unsigned number);
unsigned copyTxLine(Session& session, char* out, int size);
// The transmit worker is ending, or (false) a new one is about to start.
void markTransmitterGone(Session& session, bool gone);
// Wipes txLine when it still holds `line` (a password that was handed over).
void forgetTxLine(Session& session, const char* line);

// Marks the receive worker to stop and interrupts its socket, which makes a pending receive
// return. False when interrupting the socket failed.
bool stopReceiver(Session& session);

// Closes every handle, the connection and the workers of the session, and forgets them.
// Only called once both workers are seen ended (or were never started).
void releaseSession(Session& session);

// Empties rxBuffer, puts the cursor back at its start and releases a held response.
void clearRxBuffer(Session& session);

}  // namespace camera
