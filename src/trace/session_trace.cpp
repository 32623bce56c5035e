#include "trace/session_trace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/immortal.h"
#include "platform/platform.h"
#include "platform/wipe.h"

namespace trace {
namespace {

// Room kept free below the limit for the line that says the trace stopped.
constexpr int64_t kStopLineReserve = 160;
// Text arguments are shown up to this many bytes.
constexpr size_t kMaxShownArgument = 64;
constexpr int kMaxSettingLength = 4096;

// Tracing is no failing call: the caller's last-error value and errno stay as they were.
class KeepErrors {
 public:
  KeepErrors() : lastError_(platform::lastError()), errno_(errno) {}
  ~KeepErrors() {
    errno = errno_;
    platform::restoreLastError(lastError_);
  }
  KeepErrors(const KeepErrors&) = delete;
  KeepErrors& operator=(const KeepErrors&) = delete;

 private:
  int lastError_;
  int errno_;
};

const char* threadLabel(Thread thread) {
  switch (thread) {
    case Thread::Caller: return "caller";
    case Thread::Tx: return "tx    ";
    case Thread::Rx: return "rx    ";
  }
  return "?     ";
}

void appendNumber(std::string& line, int64_t value) { line += std::to_string(value); }

// Milliseconds with microseconds: "12.345 ms".
void appendDuration(std::string& line, int64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld ms", static_cast<long long>(micros / 1000),
                static_cast<long long>(micros % 1000));
  line += text;
}

bool holdsSecret(const char* text, size_t length, const Redaction& redaction) {
  if (redaction.empty()) return false;
  TelnetText scratch;
  std::string shown;
  const bool found = redaction.mask(reinterpret_cast<const unsigned char*>(text),
                                    static_cast<int>(length), scratch, shown);
  platform::wipe(shown.data(), shown.size());
  return found;
}

// "send 12: ..." with the byte count, which is left out when the rendering hides a secret:
// the count would tell the secret's length.
void appendBytes(std::string& line, int length, const std::string& shown, bool hidden) {
  if (!hidden) {
    line += std::to_string(length);
    line += ": ";
  }
  // All of a chunk held back as a possible start of a secret: it shows with the next one.
  line += shown.empty() && hidden ? "(held back)" : shown;
}

}  // namespace

SessionTrace::~SessionTrace() { close(); }

int64_t SessionTrace::now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool SessionTrace::open(const char* setting, int64_t limitBytes) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  closeLocked();
  if (setting == nullptr || setting[0] == '\0') return false;
  limit_ = limitBytes;
  written_ = 0;
  if (std::strcmp(setting, "stderr") == 0) {
    sink_ = Sink::Stderr;
  } else if (std::strcmp(setting, "debug") == 0 && platform::hasDebugOutput()) {
    sink_ = Sink::Debug;
  } else {
    file_ = std::fopen(setting, "ab");
    if (file_ == nullptr) return false;
    // The limit counts what the file already holds.
    if (std::fseek(file_, 0, SEEK_END) == 0) written_ = std::ftell(file_);
    if (written_ < 0 || written_ + kStopLineReserve > limit_) {
      std::fclose(file_);
      file_ = nullptr;
      return false;
    }
    sink_ = Sink::File;
  }
  received_.reset();
  std::string line;
  begin(line, Thread::Caller, "trace");
  line += "on, limit ";
  appendNumber(line, limit_);
  line += " bytes";
  writeLocked(line);
  return sink_ != Sink::None;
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
  std::lock_guard guard(lock_);
  closeLocked();
}

void SessionTrace::closeLocked() {
  redaction_.clear();
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, Thread::Caller, "trace");
  line += "off";
  writeLocked(line);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  sink_ = Sink::None;
}

bool SessionTrace::isOpen() const {
  std::lock_guard guard(lock_);
  return sink_ != Sink::None;
}

void SessionTrace::addSecret(const char* secret) {
  std::lock_guard guard(lock_);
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
  std::lock_guard guard(lock_);
  std::string line;
  begin(line, Thread::Caller, "recv");
  const size_t before = line.size();
  redaction_.flush(received_, line);
  received_.endLine(line);
  redaction_.clear();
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
  if (sink_ == Sink::None) return;
  if (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  const auto size = static_cast<int64_t>(line.size());
  if (written_ + size + kStopLineReserve > limit_) {
    line.clear();
    begin(line, Thread::Caller, "trace");
    line += "stopped: the trace reached its limit of ";
    appendNumber(line, limit_);
    line += " bytes\n";
    const Sink last = sink_;
    sink_ = Sink::None;  // after this line nothing more
    if (last == Sink::File) {
      std::fwrite(line.data(), 1, line.size(), file_);
      std::fclose(file_);
      file_ = nullptr;
    } else if (last == Sink::Stderr) {
      std::fwrite(line.data(), 1, line.size(), stderr);
    } else {
      platform::debugOutput(line.c_str());
    }
    written_ += static_cast<int64_t>(line.size());
    return;
  }
  switch (sink_) {
    case Sink::File:
      std::fwrite(line.data(), 1, line.size(), file_);
      std::fflush(file_);
      break;
    case Sink::Stderr:
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      break;
    case Sink::Debug:
      platform::debugOutput(line.c_str());
      break;
    case Sink::None:
      break;
  }
  written_ += size;
}

// A text value in double quotes: printable bytes as they are, others by name or number.
void SessionTrace::appendValue(std::string& line, const char* value) {
  if (value == nullptr) {
    line += "null";
    return;
  }
  const size_t length = strnlen(value, kMaxShownArgument + 1);
  line += '"';
  for (size_t i = 0; i < length && i < kMaxShownArgument; ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte == '\r') {
      line += "<CR>";
    } else if (byte == '\n') {
      line += "<LF>";
    } else if (byte < 0x20 || byte > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02X>", byte);
      line += hex;
    } else {
      if (byte == '"' || byte == '\\') line += '\\';
      line += static_cast<char>(byte);
    }
  }
  line += '"';
  if (length > kMaxShownArgument) line += "...";
}

void SessionTrace::call(std::string_view function, std::initializer_list<Argument> arguments) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, Thread::Caller, "call");
  line += function;
  for (const Argument& argument : arguments) {
    line += ' ';
    line += argument.name;
    line += '=';
    switch (argument.kind) {
      case Argument::Kind::Text: appendValue(line, argument.textValue); break;
      case Argument::Kind::Number: appendNumber(line, argument.numberValue); break;
      case Argument::Kind::Pointer: line += argument.textValue != nullptr ? "set" : "null"; break;
      case Argument::Kind::Hidden: line += Redaction::kHiddenWord; break;
    }
  }
  writeLocked(line);
}

void SessionTrace::result(std::string_view function, int code, int64_t started) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, Thread::Caller, "result");
  line += function;
  line += " -> ";
  appendNumber(line, code);
  line += " after ";
  appendDuration(line, now() - started);
  writeLocked(line);
}

void SessionTrace::handedOver(const char* line, bool secret) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string text;
  begin(text, Thread::Caller, "handover");
  const size_t length = line == nullptr ? 0 : strnlen(line, kMaxShownArgument + 1);
  if (secret || holdsSecret(line, length, redaction_)) {
    text += Redaction::kHiddenWord;
  } else {
    appendValue(text, line);
  }
  writeLocked(text);
}

void SessionTrace::sent(Thread thread, const void* bytes, int length, bool secret) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, thread, "send");
  std::string shown;
  bool hidden = secret;
  if (secret) {
    shown = Redaction::kHiddenWord;
  } else {
    TelnetText text;
    hidden = redaction_.mask(static_cast<const unsigned char*>(bytes), length, text, shown);
    text.endLine(shown);
  }
  appendBytes(line, length, shown, hidden);
  writeLocked(line);
}

void SessionTrace::received(const void* bytes, int length) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, Thread::Rx, "recv");
  std::string shown;
  const bool hidden =
      redaction_.feed(static_cast<const unsigned char*>(bytes), length, received_, shown);
  received_.endLine(shown);
  appendBytes(line, length, shown, hidden);
  writeLocked(line);
}

void SessionTrace::prompt(std::string_view prompt, std::string_view event, int textBytes,
                          int result) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, Thread::Rx, "prompt");
  line += prompt;
  line += " -> ";
  line += event;
  if (textBytes >= 0) {
    line += ": response of ";
    appendNumber(line, textBytes);
    line += " bytes, result ";
    appendNumber(line, result);
  }
  writeLocked(line);
}

void SessionTrace::wait(Thread thread, std::string_view what, int count, int timeoutMs,
                        int outcome, int64_t started, std::initializer_list<const char*> names) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, thread, "wait");
  line += what;
  line += " limit=";
  if (timeoutMs == platform::kInfinite) {
    line += "INFINITE";
  } else {
    appendNumber(line, timeoutMs);
  }
  line += " -> ";
  const int named = static_cast<int>(names.size());
  int index = -1;
  if (outcome >= platform::kWaitObject0 && outcome < platform::kWaitObject0 + count) {
    line += "signalled ";
    index = outcome;
  } else if (outcome >= platform::kWaitAbandoned0 && outcome < platform::kWaitAbandoned0 + count) {
    line += "abandoned ";
    index = outcome - platform::kWaitAbandoned0;
  } else if (outcome == platform::kWaitTimeout) {
    line += "timeout";
  } else if (outcome == platform::kWaitFailed) {
    line += "failed";
  } else {
    line += "returned ";
    appendNumber(line, outcome);
  }
  if (index >= 0) {
    appendNumber(line, index);
    if (index < named && names.begin()[index] != nullptr) {
      line += " (";
      line += names.begin()[index];
      line += ')';
    }
  }
  line += " after ";
  appendDuration(line, now() - started);
  writeLocked(line);
}

void SessionTrace::teardown(Thread thread, std::string_view step, int code) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, thread, "teardown");
  line += step;
  if (code != kNoCode) {
    line += " -> ";
    appendNumber(line, code);
  }
  writeLocked(line);
}

void SessionTrace::note(Thread thread, std::string_view text) {
  const KeepErrors keep;
  std::lock_guard guard(lock_);
  if (sink_ == Sink::None) return;
  std::string line;
  begin(line, thread, "note");
  line += text;
  writeLocked(line);
}

namespace {

platform::Immortal<SessionTrace> gTraceStorage;

}  // namespace

std::atomic<SessionTrace*> gActive{nullptr};

SessionTrace& sessionTrace() { return gTraceStorage.get(); }

void openSessionTrace() {
  gActive.store(nullptr, std::memory_order_release);
  if (sessionTrace().openFromEnvironment()) gActive.store(&sessionTrace(), std::memory_order_release);
}

void closeSessionTrace() {
  gActive.store(nullptr, std::memory_order_release);
  sessionTrace().clearSecrets();
  sessionTrace().close();
}

}  // namespace trace
