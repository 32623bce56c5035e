#include "trace/session_trace.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/immortal.h"
#include "platform/platform.h"
#include "platform/wipe.h"
#include "trace/keep_errors.h"
#include "trace/trace_users.h"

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
  std::shared_ptr<TraceWriter> previous;
  {
    const Turn guard(*this);
    if (!guard) return false;
    previous = closeLocked();
    // The new writer lets the previous one finish first; no event waits for either.
    if (sink_.open(setting, limitBytes, previous)) {
      none_.received_.reset();
      std::string line;
      begin(line, none_, Thread::Caller, "trace");
      line += "on, limit ";
      line += std::to_string(sink_.limit());
      line += " bytes";
      writeLocked(line);
      return sink_.isOpen();
    }
  }
  if (previous != nullptr) previous->waitEnded(kCloseWaitMs);
  return false;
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
  // Outside the turn: the workers' events do not wait for the writer either.
  if (const std::shared_ptr<TraceWriter> writer = closeWithoutWaiting(); writer != nullptr) {
    writer->waitEnded(kCloseWaitMs);
  }
}

std::shared_ptr<TraceWriter> SessionTrace::closeWithoutWaiting() {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return nullptr;
  // One critical section: no line can come between the wipe and the close.
  clearSecretsLocked(none_);
  return closeLocked();
}

void SessionTrace::flush(int ms) {
  std::shared_ptr<TraceWriter> writer;
  {
    const Turn guard(*this);
    if (!guard) return;
    writer = sink_.sharedWriter();
  }
  if (writer != nullptr) writer->waitDrained(ms);
}

// The count of dropped lines as a line of its own: "trace 12 lines dropped: ...".
void SessionTrace::dropReport(std::string& line) const {
  if (dropped_ == 0) return;
  begin(line, none_, Thread::Caller, "trace");
  line += std::to_string(dropped_);
  line += dropped_ == 1 ? " line dropped" : " lines dropped";
  line += ": the destination did not take them in time\n";
}

std::shared_ptr<TraceWriter> SessionTrace::closeLocked() {
  std::string last;
  if (sink_.isOpen()) {
    dropReport(last);
    dropped_ = 0;
    begin(last, none_, Thread::Caller, "trace");
    last += "off\n";
  }
  return sink_.close(last);
}

bool SessionTrace::isOpen() const {
  const Turn guard(*this);
  if (!guard) return false;
  return sink_.isOpen();
}

void SessionTrace::addSecret(Source* source, const char* secret) {
  const Turn guard(*this);
  if (!guard) return;
  if (secret == nullptr || secret[0] == '\0') return;
  Redaction& redaction = of(source).redaction_;
  redaction.add(secret);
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
  if (doubled) redaction.add(wire);
  platform::wipe(wire, sizeof wire);
}

void SessionTrace::clearSecrets(Source* source) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  clearSecretsLocked(of(source));
}

void SessionTrace::clearSecretsLocked(Source& source) {
  std::string line;
  begin(line, source, Thread::Caller, "recv");
  const size_t before = line.size();
  source.redaction_.flush(source.received_, line);
  source.received_.endLine(line);
  if (line.size() > before) {
    line.insert(before, "held back: ");
    writeLocked(line);
  }
  source.redaction_.clear();
  source.received_.reset();
}

void SessionTrace::begin(std::string& line, const Source& source, Thread thread,
                         std::string_view event) const {
  const int64_t micros = now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%lld.%06lld %s %s ", static_cast<long long>(micros / 1000000),
                static_cast<long long>(micros % 1000000), source.name(), threadLabel(thread));
  line += stamp;
  line += event;
  line += ' ';
}

void SessionTrace::writeLocked(std::string& line) {
  if (!sink_.isOpen()) return;
  if (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  // After lines the queue had no room for: how many, before the first one it takes again.
  std::string report;
  dropReport(report);
  if (sink_.fits(report.size() + line.size())) {
    switch (sink_.write(report, line)) {
      case BoundedSink::Push::Queued: dropped_ = 0; return;
      case BoundedSink::Push::Full: ++dropped_; return;
      case BoundedSink::Push::Gone: {
        // The destination takes no more (its reader left): the trace is over, and the
        // library's hooks skip it from now on.
        SessionTrace* self = this;
        gActive.compare_exchange_strong(self, nullptr);
        return;
      }
    }
    return;
  }
  // The limit: one line that says so, then nothing more.
  line.clear();
  begin(line, none_, Thread::Caller, "trace");
  line += "stopped: the trace reached its limit of ";
  line += std::to_string(sink_.limit());
  line += " bytes\n";
  sink_.stop(report + line);
  dropped_ = 0;
}

void SessionTrace::beforeFork() {
  std::unique_lock lock(turnLock_);
  // A trace given up on has a holder that never lets go: every later fork() would wait the
  // whole limit for it again.
  if (!abandoned_.load()) turnFreed_.wait_for(lock, kLockLimit, [this] { return !busy_; });
  lock.release();  // held across fork(), given back by the handlers after it
  if (TraceWriter* writer = sink_.writer()) writer->lockForFork();
}

void SessionTrace::afterForkInParent() {
  if (TraceWriter* writer = sink_.writer()) writer->unlockAfterFork();
  turnLock_.unlock();
}

void SessionTrace::afterForkInChild() {
  if (TraceWriter* writer = sink_.writer()) writer->unlockAfterFork();
  SessionTrace* self = this;
  gActive.compare_exchange_strong(self, nullptr);
  sink_.forgetInChild();
  none_.forgetInChild();
  dropped_ = 0;
  busy_ = false;
  turnLock_.unlock();
}

namespace {

platform::Immortal<SessionTrace> gTraceStorage;

// The users' lock is taken before the trace's own, as joining and leaving take them.
void traceBeforeFork() {
  usersBeforeFork();
  gTraceStorage.get().beforeFork();
}
void traceAfterForkInParent() {
  gTraceStorage.get().afterForkInParent();
  usersAfterForkInParent();
}
void traceAfterForkInChild() {
  gTraceStorage.get().afterForkInChild();
  usersAfterForkInChild();
}

// At a normal process exit the workers may still be running: what the writer has queued
// then still reaches the destination, within its flush limit.
void traceAtExit() { gTraceStorage.get().flush(TraceWriter::kFlushLimitMs); }

[[maybe_unused]] const bool gHandlersRegistered = [] {
  platform::atFork(traceBeforeFork, traceAfterForkInParent, traceAfterForkInChild);
  platform::atExit(traceAtExit);
  return true;
}();

}  // namespace

std::atomic<SessionTrace*> gActive{nullptr};

SessionTrace& sessionTrace() { return gTraceStorage.get(); }

// The hooks keep finding the trace while it is opened anew: their events wait for the turn and
// go to the trace that is open then, so that a worker of a session left in place loses none.
void openSessionTrace() {
  const bool opened = sessionTrace().openFromEnvironment();
  gActive.store(opened ? &sessionTrace() : nullptr, std::memory_order_release);
}

void closeSessionTrace() {
  gActive.store(nullptr, std::memory_order_release);
  sessionTrace().close();
}

}  // namespace trace
