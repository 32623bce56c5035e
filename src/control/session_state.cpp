#include "control/session_state.h"

#include <cstring>

#include "platform/immortal.h"
#include "platform/wipe.h"
#include "telnet/recognition.h"
#include "telnet/socket_rx.h"
#include "telnet/socket_tx.h"

namespace camera {

namespace {
platform::Immortal<SessionState> gSessionStorage;
}  // namespace

SessionState& gSession = gSessionStorage.get();

bool sessionExists() { return gSession.socketDx != nullptr; }

unsigned sendLine(const char* line) {
  unsigned number = 0;
  {
    std::lock_guard lock(gSession.txLineLock);
    std::memset(gSession.txLine, 0, sizeof gSession.txLine);
    std::strncpy(gSession.txLine, line, sizeof gSession.txLine - 1);
    number = ++gSession.linesHandedOver;
  }
  platform::setEvent(gSession.ghTx);
  return number;
}

LineStatus waitLineSent(unsigned number, int timeout) {
  std::unique_lock lock(gSession.txLineLock);
  // Counters wrap: compare by distance.
  const auto sent = [number] { return static_cast<int>(gSession.linesSent - number) >= 0; };
  const auto settled = [&] { return sent() || gSession.transmitterGone; };
  if (timeout < 0) {
    gSession.lineDone.wait(lock, settled);
  } else if (!gSession.lineDone.wait_for(lock, std::chrono::milliseconds(timeout), settled)) {
    return LineStatus::TimedOut;
  }
  return sent() ? LineStatus::Sent : LineStatus::NotSent;
}

void markLineSent(unsigned number) {
  {
    std::lock_guard lock(gSession.txLineLock);
    gSession.linesSent = number;
  }
  gSession.lineDone.notify_all();
}

void markTransmitterGone(bool gone) {
  {
    std::lock_guard lock(gSession.txLineLock);
    gSession.transmitterGone = gone;
  }
  gSession.lineDone.notify_all();
}

void forgetTxLine(const char* line) {
  std::lock_guard lock(gSession.txLineLock);
  if (std::strncmp(gSession.txLine, line, sizeof gSession.txLine) != 0) return;
  platform::wipe(gSession.txLine, sizeof gSession.txLine);
}

unsigned copyTxLine(char* out, int size) {
  std::lock_guard lock(gSession.txLineLock);
  std::memset(out, 0, static_cast<size_t>(size));
  std::strncpy(out, gSession.txLine, static_cast<size_t>(size) - 1);
  return gSession.linesHandedOver;
}

int stopReceiver() {
  if (gSession.socketRx == nullptr) return 0;
  gSession.socketRx->state.store(CSocketRx::kStopRequested);
  return platform::socketInterrupt(gSession.socketRx->sock) == 0 ? 0 : -8;
}

void releaseSession() {
  SessionState& s = gSession;
  platform::Handle* handles[] = {&s.ghLogin, &s.ghPassword, &s.ghSys,   &s.ghApp,
                                 &s.ghTxThread, &s.ghRxThread, &s.ghTx, &s.ghRx,
                                 &s.ghMutex};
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
