#include "trace/session_trace.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/immortal.h"
#include "platform/platform.h"
#include "platform/wipe.h"
#include "trace/keep_errors.h"

namespace trace {
namespace {

constexpr int kMaxSettingLength = 4096;

const char* threadLabel(Thread thread) {
  switch (thread) {
    case Thread::Caller: return "caller";
    case Thread::Tx: return "tx    ";
    case Thread::Rx: return "rx    ";
  }
  return "?     ";
}

}  // namespace

SessionTrace::~SessionTrace() { close(); }

int64_t SessionTrace::now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SessionTrace::Turn::Turn(const SessionTrace& trace) : trace_(trace), held_(false) {
  if (trace.abandoned_.load()) return;
  std::unique_lock lock(trace.turnLock_);
  if (!trace.turnFreed_.wait_for(lock, kLockLimit, [&] { return !trace.busy_; })) {
    trace.abandoned_.store(true);
    // The library's trace goes off at once: later hooks skip it without waiting.
    SessionTrace* self = const_cast<SessionTrace*>(&trace);
    gActive.compare_exchange_strong(self, nullptr);
    return;
  }
  if (trace.abandoned_.load()) return;
  trace.busy_ = true;
  held_ = true;
}

SessionTrace::Turn::~Turn() {
  if (!held_) return;
  {
    const std::lock_guard lock(trace_.turnLock_);
    trace_.busy_ = false;
  }
  trace_.turnFreed_.notify_one();
}

bool SessionTrace::open(const char* setting, int64_t limitBytes) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return false;
  closeLocked();
  if (!sink_.open(setting, limitBytes)) return false;
  received_.reset();
  std::string line;
  begin(line, Thread::Caller, "trace");
  line += "on, limit ";
  line += std::to_string(sink_.limit());
  line += " bytes";
  writeLocked(line);
  return sink_.isOpen();
}

bool SessionTrace::openFromEnvironment(int64_t limitBytes) {
  char setting[kMaxSettingLength];
  if (platform::environmentVariable(kVariable, setting, sizeof setting) <= 0) {
    close();
    return false;
  }
  return open(setting, limitBytes);
}

void SessionTrace::close() {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  // One critical section: no worker's line can come between the wipe and the close.
  flushHeldLocked();
  redaction_.clear();
  closeLocked();
}

void SessionTrace::closeLocked() {
  if (!sink_.isOpen()) return;
  std::string line;
  begin(line, Thread::Caller, "trace");
  line += "off";
  writeLocked(line);
  sink_.close();
}

bool SessionTrace::isOpen() const {
  const Turn guard(*this);
  if (!guard) return false;
  return sink_.isOpen();
}

void SessionTrace::addSecret(const char* secret) {
  const Turn guard(*this);
  if (!guard) return;
  if (secret == nullptr || secret[0] == '\0') return;
  redaction_.add(secret);
  // On the wire a data byte 255 goes doubled: that form is masked too.
  char wire[Redaction::kMaxSecretLength + 1] = {};
  size_t length = 0;
  bool doubled = false;
  for (const char* c = secret; *c != '\0' && length + 2 < sizeof wire; ++c) {
    wire[length++] = *c;
    if (static_cast<unsigned char>(*c) == 255) {
      wire[length++] = *c;
      doubled = true;
    }
  }
  if (doubled) redaction_.add(wire);
  platform::wipe(wire, sizeof wire);
}

void SessionTrace::clearSecrets() {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  flushHeldLocked();
  redaction_.clear();
}

void SessionTrace::flushHeldLocked() {
  std::string line;
  begin(line, Thread::Caller, "recv");
  const size_t before = line.size();
  redaction_.flush(received_, line);
  received_.endLine(line);
  if (line.size() > before) {
    line.insert(before, "held back: ");
    writeLocked(line);
  }
}

void SessionTrace::begin(std::string& line, Thread thread, std::string_view event) const {
  const int64_t micros = now();
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%lld.%06lld %s ", static_cast<long long>(micros / 1000000),
                static_cast<long long>(micros % 1000000), threadLabel(thread));
  line += stamp;
  line += event;
  line += ' ';
}

void SessionTrace::writeLocked(std::string& line) {
  if (!sink_.isOpen()) return;
  if (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  if (sink_.fits(line.size())) {
    sink_.write(line);
    return;
  }
  // The limit: one line that says so, then nothing more.
  line.clear();
  begin(line, Thread::Caller, "trace");
  line += "stopped: the trace reached its limit of ";
  line += std::to_string(sink_.limit());
  line += " bytes\n";
  sink_.stop(line);
}

namespace {

platform::Immortal<SessionTrace> gTraceStorage;

}  // namespace

std::atomic<SessionTrace*> gActive{nullptr};

SessionTrace& sessionTrace() { return gTraceStorage.get(); }

void openSessionTrace() {
  gActive.store(nullptr, std::memory_order_release);
  if (sessionTrace().openFromEnvironment())
    gActive.store(&sessionTrace(), std::memory_order_release);
}

void closeSessionTrace() {
  gActive.store(nullptr, std::memory_order_release);
  sessionTrace().close();
}

}  // namespace trace
