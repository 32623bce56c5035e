#include "telnet/socket_tx.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/wipe.h"
#include "telnet/outgoing_line.h"
#include "trace/session_trace.h"

namespace {

constexpr unsigned char kIac = 255;

// The trace's stamp of a point on telnet::Clock: both are the steady clock, the trace's in
// microseconds.
int64_t traceStamp(telnet::Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

}  // namespace

CSocketTx::CSocketTx(const telnet::Context& context) : sock(context.socket), context_(context) {}

CSocketTx::~CSocketTx() { state.store(kDestroyed); }

void CSocketTx::start(platform::Handle* published) {
  thread = platform::createThread(&CSocketTx::threadMain, this);
  if (thread == nullptr) {
    state.store(kNotStarted);
    return;
  }
  *published = thread;
}

void CSocketTx::requestStop() {
  state.store(kStopRequested);
  platform::setEvent(context_.transmitWake);
}

int CSocketTx::threadMain(void* self) {
  auto* worker = static_cast<CSocketTx*>(self);
  telnet::OutgoingLine& outgoing = *worker->context_.outgoing;
  const int code = worker->run();
  if (trace::SessionTrace* t = trace::active())
    t->teardown(worker->context_.trace, trace::Thread::Tx, "tx worker ends", code);
  // Whatever was handed over will not be sent now: release anyone waiting for it.
  telnet::markTransmitterGone(outgoing, true);
  return code;
}

int CSocketTx::run() {
  platform::setCurrentThreadName("camera-tx");
  if (state.load() == kNotStarted) return kExitInvalid;
  char text[kLineSize];
  char line[2 * kLineSize];
  for (;;) {
    if (state.load() == kDestroyed) return kExitInvalid;
    // A wait that cannot succeed would otherwise spin: end instead.
    if (platform::waitOne(context_.transmitWake, platform::kInfinite) != platform::kWaitObject0) {
      return kExitInvalid;
    }
    if (state.load() == kStopRequested) return kExitStopped;
    bool secret = false;
    unsigned number = 0;
    telnet::LinePause pause;
    // The line's pause (it began when the caller handed the line over) ends in this wait,
    // on its due time (waitUntilDue). A stop request ends the wait early; after a later line,
    // handed over meanwhile, that line is the one taken, when its own pause is over.
    telnet::OutgoingLine& outgoing = *context_.outgoing;
    while (!telnet::takeLineWhenDue(outgoing, text, kLineSize, &secret, &number, &pause)) {
      const int woke = telnet::waitUntilDue(context_.transmitWake, pause.due, wakeLead_);
      if (woke != platform::kWaitObject0 && woke != platform::kWaitTimeout) return kExitInvalid;
      if (state.load() == kStopRequested) return kExitStopped;
    }
    if (pause.ms > 0) {
      if (trace::SessionTrace* t = trace::active()) {
        t->pause(context_.trace, trace::Thread::Tx, pause.ms,
                 traceStamp(pause.due - std::chrono::milliseconds(pause.ms)));
      }
    }
    // The line goes out as composed, except that a data byte 255 is doubled: alone, the
    // camera's telnet server would read it as a command.
    int length = 0;
    for (const char* c = text; *c != '\0'; ++c) {
      line[length++] = *c;
      if (static_cast<unsigned char>(*c) == kIac) line[length++] = *c;
    }
    // A partial send is completed.
    bool failed = false;
    for (int sent = 0; sent < length && !failed;) {
      const int n = platform::socketSend(sock, line + sent, length - sent);
      failed = n < 0;
      if (n <= 0) break;
      sent += n;
    }
    if (trace::SessionTrace* t = trace::active()) {
      t->sent(context_.trace, trace::Thread::Tx, line, length, secret);
    }
    // The line may have been a password: keep no copy of it.
    platform::wipe(text, kLineSize);
    platform::wipe(line, sizeof line);
    if (failed) return kExitSendFailed;
    telnet::markLineSent(outgoing, number);
    if (state.load() == kNotStarted) return kExitInvalid;
  }
}
