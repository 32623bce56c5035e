// The events of the session trace: one line each.
#include <cstring>

#include "platform/platform.h"
#include "platform/wipe.h"
#include "trace/keep_errors.h"
#include "trace/session_trace.h"

namespace trace {
namespace {

// Text arguments are shown up to this many bytes.
constexpr size_t kMaxShownArgument = 64;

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

void SessionTrace::call(const Source* source, std::string_view function,
                        std::initializer_list<Argument> arguments) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  const Source& from = of(source);
  begin(line, from, Thread::Caller, "call");
  line += function;
  for (const Argument& argument : arguments) {
    line += ' ';
    line += argument.name;
    line += '=';
    switch (argument.kind) {
      case Argument::Kind::Text:
        // A command that holds the password shows as the line it becomes does (also when the
        // password would straddle the cut).
        if (argument.textValue != nullptr &&
            holdsSecret(
                argument.textValue,
                strnlen(argument.textValue, kMaxShownArgument + Redaction::kMaxSecretLength),
                from.redaction_)) {
          line += Redaction::kHiddenWord;
        } else {
          appendValue(line, argument.textValue);
        }
        break;
      case Argument::Kind::Number: appendNumber(line, argument.numberValue); break;
      case Argument::Kind::Pointer: line += argument.textValue != nullptr ? "set" : "null"; break;
      case Argument::Kind::Hidden: line += Redaction::kHiddenWord; break;
    }
  }
  writeLocked(line);
}

void SessionTrace::result(const Source* source, std::string_view function, int code,
                          int64_t started) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  begin(line, of(source), Thread::Caller, "result");
  line += function;
  line += " -> ";
  appendNumber(line, code);
  line += " after ";
  appendDuration(line, now() - started);
  writeLocked(line);
}

void SessionTrace::handedOver(const Source* source, const char* line, bool secret) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string text;
  const Source& from = of(source);
  begin(text, from, Thread::Caller, "handover");
  const size_t length = line == nullptr ? 0 : strnlen(line, kMaxShownArgument + 1);
  if (secret || holdsSecret(line, length, from.redaction_)) {
    text += Redaction::kHiddenWord;
  } else {
    appendValue(text, line);
  }
  writeLocked(text);
}

void SessionTrace::sent(const Source* source, Thread thread, const void* bytes, int length,
                        bool secret) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  const Source& from = of(source);
  begin(line, from, thread, "send");
  std::string shown;
  bool hidden = secret;
  if (secret) {
    shown = Redaction::kHiddenWord;
  } else {
    TelnetText text;
    hidden = from.redaction_.mask(static_cast<const unsigned char*>(bytes), length, text, shown);
    text.endLine(shown);
  }
  appendBytes(line, length, shown, hidden);
  writeLocked(line);
}

void SessionTrace::received(Source* source, const void* bytes, int length) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  Source& from = of(source);
  begin(line, from, Thread::Rx, "recv");
  std::string shown;
  const bool hidden =
      from.redaction_.feed(static_cast<const unsigned char*>(bytes), length, from.received_, shown);
  from.received_.endLine(shown);
  appendBytes(line, length, shown, hidden);
  writeLocked(line);
}

void SessionTrace::prompt(const Source* source, std::string_view prompt, std::string_view event,
                          int textBytes, int result) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  begin(line, of(source), Thread::Rx, "prompt");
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

void SessionTrace::wait(const Source* source, Thread thread, std::string_view what, int count,
                        int timeoutMs, int outcome, int64_t started,
                        std::initializer_list<const char*> names) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  begin(line, of(source), thread, "wait");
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

void SessionTrace::pause(const Source* source, Thread thread, int ms, int64_t started) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  begin(line, of(source), thread, "pause");
  appendNumber(line, ms);
  line += " ms before the line, after ";
  appendDuration(line, now() - started);
  writeLocked(line);
}

void SessionTrace::teardown(const Source* source, Thread thread, std::string_view step, int code) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  begin(line, of(source), thread, "teardown");
  line += step;
  if (code != kNoCode) {
    line += " -> ";
    appendNumber(line, code);
  }
  writeLocked(line);
}

void SessionTrace::note(const Source* source, Thread thread, std::string_view text) {
  const KeepErrors keep;
  const Turn guard(*this);
  if (!guard) return;
  if (!sink_.isOpen()) return;
  std::string line;
  begin(line, of(source), thread, "note");
  line += text;
  writeLocked(line);
}

}  // namespace trace
