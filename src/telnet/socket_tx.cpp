#include "telnet/socket_tx.h"

#include <cstring>

#include "control/session_state.h"

using camera::gSession;

CSocketTx::CSocketTx(platform::Socket socket) : sock(socket) {}

CSocketTx::~CSocketTx() { state.store(kDestroyed); }

void CSocketTx::start(platform::Handle* published) {
  thread = platform::createThread(&CSocketTx::threadMain, this);
  if (thread == nullptr) {
    state.store(kNotStarted);
    return;
  }
  *published = thread;
}


int CSocketTx::threadMain(void* self) {
  const int code = static_cast<CSocketTx*>(self)->run();
  // Whatever was handed over will not be sent now: release anyone waiting for it.
  std::unique_lock lock(gSession.txLineLock);
  const unsigned last = gSession.linesHandedOver;
  lock.unlock();
  camera::markLinesDone(last);
  return code;
}

int CSocketTx::run() {
  platform::setCurrentThreadName("camera-tx");
  if (state.load() == kNotStarted) return kExitInvalid;
  char line[kLineSize];
  for (;;) {
    if (state.load() == kDestroyed) return kExitInvalid;
    // A wait that cannot succeed would otherwise spin: end instead.
    if (platform::waitOne(gSession.ghTx, platform::kInfinite) != platform::kWaitObject0) {
      return kExitInvalid;
    }
    if (state.load() == kStopRequested) return kExitStopped;
    const unsigned number = camera::copyTxLine(line, kLineSize);
    const int length = static_cast<int>(std::strlen(line));
    // The line goes out exactly as composed; a partial send is completed.
    bool failed = false;
    for (int sent = 0; sent < length && !failed;) {
      const int n = platform::socketSend(sock, line + sent, length - sent);
      failed = n < 0;
      if (n <= 0) break;
      sent += n;
    }
    // The line may have been a password: keep no copy of it.
    volatile char* copy = line;
    for (int i = 0; i < length; ++i) copy[i] = 0;
    camera::markLinesDone(number);
    if (failed) return kExitSendFailed;
    if (state.load() == kNotStarted) return kExitInvalid;
  }
}
