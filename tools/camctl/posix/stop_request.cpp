#include "stop_request.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace camctl::stop {

namespace {

std::atomic<int> gSignal{0};
int gPipe[2] = {-1, -1};
sigset_t gSavedMask;

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void takeSignals() {
  const sigset_t set = stopSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    int expected = 0;
    if (gSignal.compare_exchange_strong(expected, sig)) {
      const char byte = 1;
      (void)!::write(gPipe[1], &byte, 1);
    }
    onRequestTaken();
  }
}

}  // namespace

void install() {
  if (::pipe(gPipe) != 0) return;
  for (const int fd : gPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, &gSavedMask);
  std::signal(SIGPIPE, SIG_IGN);
  std::thread(takeSignals).detach();
}

bool requested() { return gSignal.load() != 0; }

int exitStatus() { return 128 + gSignal.load(); }

int descriptor() { return gPipe[0]; }

void restoreSignalMask() { pthread_sigmask(SIG_SETMASK, &gSavedMask, nullptr); }

}  // namespace camctl::stop
