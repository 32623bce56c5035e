#include "telnet/socket_rx.h"

#include <cstring>

#include "telnet/recognition.h"
#include "telnet/socket_tx.h"
#include "trace/session_trace.h"

CSocketRx::CSocketRx(const telnet::Context& context, CSocketTx* transmitter)
    : sock(context.socket), context_(context), transmitter_(transmitter) {}

CSocketRx::~CSocketRx() { state.store(kDestroyed); }

void CSocketRx::start(platform::Handle* published) {
  thread = platform::createThread(&CSocketRx::threadMain, this);
  if (thread == nullptr) {
    state.store(kNotStarted);
    return;
  }
  *published = thread;
}

int CSocketRx::threadMain(void* self) { return static_cast<CSocketRx*>(self)->run(); }

int CSocketRx::finish(int exitCode) {
  if (trace::SessionTrace* t = trace::active())
    t->teardown(context_.trace, trace::Thread::Rx, "rx worker ends", exitCode);
  // The transmit worker ends with this one.
  if (transmitter_ != nullptr) transmitter_->requestStop();
  return exitCode;
}

int CSocketRx::run() {
  platform::setCurrentThreadName("camera-rx");
  if (state.load() == kNotStarted) return finish(kExitFailed);
  unsigned char chunk[kChunkSize];
  int total = 0;
  for (;;) {
    const int current = state.load();
    if (current == kDestroyed) return finish(kExitFailed);
    if (current == kStopRequested) return finish(kExitStopped);

    std::memset(chunk, 0, sizeof chunk);
    const int n = platform::socketRecv(sock, chunk, kChunkSize);
    // Counted up to just past the budget: in ready mode nothing resets it but a prompt.
    if (n > 0) total = total > kReceiveBudget ? total : total + n;
    if (trace::SessionTrace* t = trace::active(); t != nullptr && n > 0) {
      t->received(context_.trace, chunk, n);
    }
    // The login dialogue has a budget; a response keeps what fits and ends at its prompt.
    if (total > kReceiveBudget && context_.receive->cameraReady.load() != 1) {
      return finish(kExitBudgetExceeded);
    }
    if (n < 0) {
      state.store(kReceiveFailed);
      return finish(kExitFailed);
    }
    if (n == 0) return finish(kExitClosedByPeer);

    const int locked = platform::waitOne(context_.mutex, platform::kInfinite);
    if (locked != platform::kWaitObject0) {
      if (locked == platform::kWaitAbandoned0) return finish(kExitMutexAbandoned);
      if (locked == platform::kWaitFailed) return finish(kExitMutexFailed);
      return finish(kExitMutexUnknown);
    }
    CProtocolRx::processBytes(context_, chunk, n);
    // The event is signalled before the mutex is free, so that a caller holding the mutex
    // sees a completed response and its event together; the two go as one step where the
    // platform allows, so the woken caller does not block on the mutex.
    platform::Handle event = nullptr;
    switch (telnet::recognizeChunk(*context_.receive, total)) {
      case telnet::Signal::Login: event = context_.prompts.login; break;
      case telnet::Signal::Password: event = context_.prompts.password; break;
      case telnet::Signal::Shell: event = context_.prompts.shell; break;
      case telnet::Signal::App: event = context_.prompts.app; break;
      case telnet::Signal::None: break;
    }
    if (trace::SessionTrace* t = trace::active(); t != nullptr && event != nullptr) {
      const telnet::PromptEvents& p = context_.prompts;
      trace::Source* const source = context_.trace;
      if (event == p.login) t->prompt(source, "login:", "ghLogin");
      if (event == p.password) t->prompt(source, "Password:", "ghPassword");
      if (event == p.shell) t->prompt(source, "~ #", "ghSys");
      if (event == p.app) {
        const telnet::ReceiveState& r = *context_.receive;
        t->prompt(source, "app_main", "ghApp",
                  static_cast<int>(strnlen(r.rxBuffer, sizeof r.rxBuffer)), r.cmdResult.load());
      }
    }
    if (event != nullptr) {
      platform::setEventAndReleaseMutex(event, context_.mutex);
    } else {
      platform::releaseMutex(context_.mutex);
    }
    if (state.load() == kNotStarted) return finish(kExitFailed);
  }
}
