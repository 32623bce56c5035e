#include "control/response.h"

#include <cstring>

#include "control/session_state.h"
#include "telnet/socket_tx.h"

namespace camera {

int lockSession(int timeout, char* message, const WaitTexts& texts) {
  const int result = platform::waitOne(gSession.ghMutex, timeout);
  const int lastError = platform::lastError();
  if (result == platform::kWaitObject0) return 0;
  // An abandoned mutex now belongs to this thread: give it back, or the receive worker
  // would wait for it forever.
  if (classifyWait(result, 1) == WaitKind::Abandoned) platform::releaseMutex(gSession.ghMutex);
  return reportWaitFailure(message, WaitFamily::Mutex, result, 1, lastError, texts);
}

void unlockSession() { platform::releaseMutex(gSession.ghMutex); }

void collectResponse(char* message) {
  std::memcpy(message, gSession.rxBuffer, kRxBufferSize);
  message[kRxBufferSize - 1] = '\0';
  clearRxBuffer();
}

int discardUncollectedResponse(int timeout, char* message, const WaitTexts& texts) {
  if (const int code = lockSession(timeout, message, texts); code != 0) return code;
  // A pending signal, or a response whose waiter gave up before collecting it.
  const bool pending = platform::waitOne(gSession.ghApp, 0) == platform::kWaitObject0;
  if (pending || gSession.responseHeld) clearRxBuffer();
  unlockSession();
  return 0;
}

int reportRxEnd(char* message, const RxEndTexts& texts) {
  int lastError = 0;
  const bool read =
      observeWorkerEnd(gSession.ghRxThread, gSession.rxExitCode, gSession.rxEnded, &lastError);
  const int exitCode = gSession.rxExitCode.load();
  const bool closed = read && exitCode == -301;
  reportWorkerEnd(message, closed ? texts.closedShownCode : -303, read, exitCode, lastError,
                  closed ? texts.closedByCamera : texts.otherCode, texts.notRead);
  return -303;
}

bool transmitterFollowedReceiver() {
  // The receive worker stops the transmit worker as its last step; its own thread may
  // still be exiting when the transmit worker's end is seen, so give it a moment.
  constexpr int kReceiverExitGraceMs = 1000;
  return gSession.socketTx != nullptr &&
         gSession.socketTx->state.load() == CSocketTx::kStopRequested &&
         platform::waitOne(gSession.ghRxThread, kReceiverExitGraceMs) == platform::kWaitObject0;
}

int reportReceiverEnd(char* message, const RxEndTexts& texts) {
  const int code = reportRxEnd(message, texts);
  int txCode = 0;
  if (platform::getThreadExitCode(gSession.ghTxThread, &txCode)) gSession.txExitCode.store(txCode);
  gSession.txEnded.store(1);
  return code;
}

int reportTxEnd(char* message, const char* textRead, const char* textNotRead) {
  int lastError = 0;
  const bool read =
      observeWorkerEnd(gSession.ghTxThread, gSession.txExitCode, gSession.txEnded, &lastError);
  reportWorkerEnd(message, -303, read, gSession.txExitCode.load(), lastError, textRead,
                  textNotRead);
  return -303;
}

}  // namespace camera
