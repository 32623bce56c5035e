#include "control/session.h"

#include <cstring>
#include <new>

#include "control/messages.h"
#include "platform/wipe.h"
#include "trace/session_trace.h"
#include "telnet/outgoing_line.h"
#include "telnet/recognition.h"
#include "telnet/socket_rx.h"
#include "telnet/socket_tx.h"

namespace camera {

bool sessionExists(const Session& session) { return session.state.socketDx != nullptr; }

bool sessionInherited(const Session& session) {
  return sessionExists(session) && session.state.processGeneration != platform::processGeneration();
}

int leaveInheritedSession(Session& session, char* message) {
  SessionState& s = session.state;
  session.gate.setConnection(nullptr);
  platform::socketClose(s.socketDx->sock);
  delete s.socketDx;
  delete s.socketRx;
  delete s.socketTx;
  // The parent's handles are not this process's: nothing to close. The record is made anew,
  // as the library starts with it: its lock and condition may be held or waited on by the
  // parent's threads, which do not exist here. The terminal-type cycle goes on, as it does
  // across the session's connections.
  platform::wipe(s.txLine, sizeof s.txLine);
  platform::wipe(s.echoOf, sizeof s.echoOf);
  const int termTypeCounter = s.negotiation.termTypeCounter;
  new (&session.state) SessionState;
  session.state.negotiation.termTypeCounter = termTypeCounter;
  // The parent's password and stream in the trace; the trace is off here.
  session.trace.forgetInChild();
  return writeError(message, Outcome::SessionOfParentProcess);
}

telnet::Context telnetContext(Session& session) {
  SessionState& s = session.state;
  telnet::Context context;
  context.socket = s.connectedSocket;
  context.receive = &s;
  context.mutex = s.ghMutex;
  context.prompts = {s.ghLogin, s.ghPassword, s.ghSys, s.ghApp};
  context.outgoing = &s;
  context.transmitWake = s.ghTx;
  context.trace = &session.trace;
  return context;
}

LinePause commandLinePause() { return telnet::pauseFromNow(kLinePauseMs); }

void pauseBeforeLine(Session& session) {
  trace::SessionTrace* t = trace::active();
  const int64_t started = t != nullptr ? trace::SessionTrace::now() : 0;
  platform::sleepMs(kLinePauseMs);
  if (t != nullptr) t->pause(&session.trace, trace::Thread::Caller, kLinePauseMs, started);
}

unsigned sendLine(Session& session, const char* line, bool secret, LinePause pause) {
  if (trace::SessionTrace* t = trace::active()) t->handedOver(&session.trace, line, secret);
  const unsigned number = telnet::putLine(session.state, line, secret, pause);
  platform::setEvent(session.state.ghTx);
  return number;
}

bool lineTaken(Session& session, unsigned number) {
  return telnet::lineTaken(session.state, number);
}

LineStatus waitLineSent(Session& session, unsigned number, int timeout) {
  return telnet::waitLineSent(session.state, number, timeout);
}

void markLineSent(Session& session, unsigned number) {
  telnet::markLineSent(session.state, number);
}

unsigned copyTxLine(Session& session, char* out, int size) {
  return telnet::takeLine(session.state, out, size);
}

void markTransmitterGone(Session& session, bool gone) {
  telnet::markTransmitterGone(session.state, gone);
}

void forgetTxLine(Session& session, const char* line) { telnet::forgetLine(session.state, line); }

bool stopReceiver(Session& session) {
  CSocketRx* const receiver = session.state.socketRx;
  if (receiver == nullptr) return true;
  receiver->state.store(CSocketRx::kStopRequested);
  const bool interrupted = platform::socketInterrupt(receiver->sock) == 0;
  if (trace::SessionTrace* t = trace::active()) {
    t->teardown(&session.trace, trace::Thread::Caller, "stopReceiver", interrupted ? 0 : -8);
  }
  return interrupted;
}

void releaseSession(Session& session) {
  SessionState& s = session.state;
  if (trace::SessionTrace* t = trace::active())
    t->teardown(&session.trace, trace::Thread::Caller, "releaseSession");
  platform::Handle* handles[] = {&s.ghLogin,    &s.ghPassword, &s.ghSys, &s.ghApp,  &s.ghTxThread,
                                 &s.ghRxThread, &s.ghTx,       &s.ghRx,  &s.ghMutex};
  for (platform::Handle* handle : handles) {
    if (*handle != nullptr) platform::closeHandle(*handle);
    *handle = nullptr;
  }
  for (auto& handle : s.connectWaitSet) handle = nullptr;
  for (auto& handle : s.responseWaitSet) handle = nullptr;
  for (auto& handle : s.workerSet) handle = nullptr;
  if (s.socketDx != nullptr) {
    session.gate.setConnection(nullptr);
    platform::socketClose(s.socketDx->sock);
    delete s.socketDx;
    s.socketDx = nullptr;
  }
  s.connectedSocket = nullptr;
  platform::wipe(s.echoOf, sizeof s.echoOf);  // the password, when the login never completed
  s.dropEcho = false;
  delete s.socketRx;
  s.socketRx = nullptr;
  delete s.socketTx;
  s.socketTx = nullptr;
  s.cameraReady.store(0);
}

void clearRxBuffer(Session& session) {
  SessionState& s = session.state;
  std::memset(s.rxBuffer, 0, sizeof s.rxBuffer);
  s.rxCursor = s.rxBuffer;
  s.responseHeld = false;
  s.bytesNotStored = 0;
  telnet::forgetRecentText(s);
}

}  // namespace camera
