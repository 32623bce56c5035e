#include "control/session_state.h"

#include <cstring>
#include <new>

#include "control/messages.h"
#include "platform/immortal.h"
#include "platform/wipe.h"
#include "trace/session_trace.h"
#include "telnet/outgoing_line.h"
#include "telnet/recognition.h"
#include "telnet/socket_rx.h"
#include "telnet/socket_tx.h"

namespace camera {

namespace {
platform::Immortal<SessionState> gSessionStorage;
}  // namespace

SessionState& gSession = gSessionStorage.get();

bool sessionExists() { return gSession.socketDx != nullptr; }

bool sessionInherited() {
  return sessionExists() && gSession.processGeneration != platform::processGeneration();
}

int leaveInheritedSession(char* message) {
  SessionState& s = gSession;
  platform::socketClose(s.socketDx->sock);
  delete s.socketDx;
  delete s.socketRx;
  delete s.socketTx;
  // The parent's handles are not this process's: nothing to close. The record is made anew,
  // as the library starts with it: its lock and condition may be held or waited on by the
  // parent's threads, which do not exist here.
  platform::wipe(s.txLine, sizeof s.txLine);
  platform::wipe(s.echoOf, sizeof s.echoOf);
  new (&s) SessionState;
  writeError(message, CAMERA_ERR_NOT_READY,
             "ORVEL_ERROR_CAMERA_NOT_RDY; The camera session belongs to the parent process; this "
             "process has none until it connects one of its own.");
  return CAMERA_ERR_NOT_READY;
}

telnet::Context telnetContext() {
  SessionState& s = gSession;
  telnet::Context context;
  context.socket = s.connectedSocket;
  context.receive = &s;
  context.mutex = s.ghMutex;
  context.prompts = {s.ghLogin, s.ghPassword, s.ghSys, s.ghApp};
  context.outgoing = &s;
  context.transmitWake = s.ghTx;
  return context;
}

unsigned sendLine(const char* line, bool secret) {
  if (trace::SessionTrace* t = trace::active()) t->handedOver(line, secret);
  const unsigned number = telnet::putLine(gSession, line, secret);
  platform::setEvent(gSession.ghTx);
  return number;
}

LineStatus waitLineSent(unsigned number, int timeout) {
  return telnet::waitLineSent(gSession, number, timeout);
}

void markLineSent(unsigned number) { telnet::markLineSent(gSession, number); }

unsigned copyTxLine(char* out, int size) { return telnet::takeLine(gSession, out, size); }

void markTransmitterGone(bool gone) { telnet::markTransmitterGone(gSession, gone); }

void forgetTxLine(const char* line) { telnet::forgetLine(gSession, line); }

bool stopReceiver() {
  if (gSession.socketRx == nullptr) return true;
  gSession.socketRx->state.store(CSocketRx::kStopRequested);
  const bool interrupted = platform::socketInterrupt(gSession.socketRx->sock) == 0;
  if (trace::SessionTrace* t = trace::active()) {
    t->teardown(trace::Thread::Caller, "stopReceiver", interrupted ? 0 : -8);
  }
  return interrupted;
}

void releaseSession() {
  SessionState& s = gSession;
  if (trace::SessionTrace* t = trace::active())
    t->teardown(trace::Thread::Caller, "releaseSession");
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

void clearRxBuffer() {
  std::memset(gSession.rxBuffer, 0, sizeof gSession.rxBuffer);
  gSession.rxCursor = gSession.rxBuffer;
  gSession.responseHeld = false;
  gSession.bytesNotStored = 0;
  telnet::forgetRecentText(gSession);
}

}  // namespace camera
