#include "telnet/recognition.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/wipe.h"

namespace telnet {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view recentText(const ReceiveState& session) {
  return {session.recentText + session.recentStart, static_cast<size_t>(session.recentLength)};
}

bool contains(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

// "Error"/"Warning" with a ':' after it: true and the parsed result.
bool resultLine(std::string_view text, std::string_view marker, int* result) {
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return false;
  const size_t colon = text.find(':', at + marker.size());
  if (colon == std::string_view::npos) return false;
  *result = parseAtColon(text, colon);
  return true;
}

// The result of a completed response: its "Error ...:" line, else its "Warning ...:" line,
// else 0. The stored text is searched first, then what was received after rxBuffer filled.
int resultOf(const ReceiveState& session, std::string_view stored) {
  const std::string_view unstored =
      session.bytesNotStored > 0 ? recentText(session) : std::string_view();
  int result = 0;
  for (std::string_view marker : {"Error", "Warning"}) {
    if (resultLine(stored, marker, &result) || resultLine(unstored, marker, &result)) {
      return result;
    }
  }
  return 0;
}

// Ends the response: terminates the stored text, rewinds the cursor, counts warnings and
// holds the text until a caller collects it. The start-up text (ended by the first app
// prompt) has no warnings counted.
enum class Warnings { Count, Ignore };
void complete(ReceiveState& session, int& total, bool ready, Warnings warnings = Warnings::Count) {
  *session.rxCursor = '\0';
  const std::string_view text(session.rxBuffer,
                              static_cast<size_t>(session.rxCursor - session.rxBuffer));
  session.rxCursor = session.rxBuffer;
  session.responseHeld = true;
  session.promptOwed = false;
  total = 0;
  session.cameraReady.store(ready ? 1 : 0);
  forgetRecentText(session);
  if (warnings == Warnings::Ignore) return;
  if (session.warningCount.load() < kWarningLimit) {
    session.warningCount.fetch_add(countWarnings(text));
  } else {
    session.warningLimitReached.store(1);
  }
}

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// Where the terminal control sequence that starts at `text[at]` (an ESC) ends: CSI
// ("ESC [" parameters, a final byte 0x40-0x7E), OSC ("ESC ]" ... BEL or "ESC \\") or a
// two-byte "ESC x". text.size() when the sequence is still incomplete at the end of the
// text; npos when the bytes are no control sequence.
size_t controlSequenceEnd(std::string_view text, size_t at) {
  const size_t size = text.size();
  if (at + 1 >= size) return size;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  switch (text[at + 1]) {
    case '[': {
      size_t i = at + 2;
      while (i < size && byte(i) >= 0x20 && byte(i) <= 0x3F) ++i;
      if (i == size) return size;
      return byte(i) >= 0x40 && byte(i) <= 0x7E ? i + 1 : std::string_view::npos;
    }
    case ']':
      for (size_t i = at + 2; i < size; ++i) {
        if (text[i] == kBell) return i + 1;
        if (text[i] == kEscape)
          return i + 1 == size || text[i + 1] == '\\' ? std::min(i + 2, size)
                                                      : std::string_view::npos;
      }
      return size;
    default: return byte(at + 1) >= 0x20 && byte(at + 1) <= 0x7E ? at + 2 : std::string_view::npos;
  }
}

// True when nothing but blanks and terminal control sequences follow offset `end` of
// `text` on its line: the camera is waiting there for input. Real shells ask for the
// cursor position or colour their prompt right after printing it.
bool endsItsLine(std::string_view text, size_t end) {
  size_t i = end;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') return true;
    if (isBlank(c)) {
      ++i;
    } else if (c == kEscape) {
      i = controlSequenceEnd(text, i);
      if (i == std::string_view::npos) return false;
    } else {
      return false;
    }
  }
  return true;
}

// End of the last occurrence of `marker` in `text` that is a prompt, or 0. This runs over
// the whole recognition text after every chunk, for each marker, so it searches forwards
// with find (memchr for the marker's first byte, a compare only where that matches; rfind
// would compare at every offset) and keeps the last occurrence that ends its line.
size_t lastPromptEnd(std::string_view text, std::string_view marker) {
  size_t end = 0;
  for (size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + 1)) {
    if (endsItsLine(text, at + marker.size())) end = at + marker.size();
  }
  return end;
}

bool showsPrompt(std::string_view text, std::string_view marker) {
  return lastPromptEnd(text, marker) != 0;
}

Signal loginMode(ReceiveState& session, int& total) {
  struct Marker {
    std::string_view text;
    Signal signal;
  };
  // "K>" is also "OK>" split by the camera as "O" | "K>".
  static constexpr Marker kMarkers[] = {{"login:", Signal::Login},
                                        {"Password:", Signal::Password},
                                        {"~ #", Signal::Shell},
                                        {"K>", Signal::App}};
  // The text since the last recognised prompt; the prompt shown last wins.
  const std::string_view text = recentText(session);
  Signal found = Signal::None;
  size_t foundEnd = 0;
  for (const Marker& marker : kMarkers) {
    const size_t end = lastPromptEnd(text, marker.text);
    if (end > foundEnd) {
      foundEnd = end;
      found = marker.signal;
    }
  }
  switch (found) {
    case Signal::None: return Signal::None;
    case Signal::App:
      session.dropEcho = false;
      platform::wipe(session.echoOf, sizeof session.echoOf);
      complete(session, total, true, Warnings::Ignore);
      return found;
    case Signal::Login:
    case Signal::Password:
    case Signal::Shell:
      session.cameraReady.store(0);
      // The password may be echoed next; once the shell is reached it is not needed again.
      session.dropEcho = found == Signal::Password && session.echoOf[0] != '\0';
      session.echoMatched = 0;
      if (found == Signal::Shell) platform::wipe(session.echoOf, sizeof session.echoOf);
      break;
  }
  forgetRecentText(session);
  return found;
}

Signal readyMode(ReceiveState& session, int& total) {
  const std::string_view window = recentText(session);
  if (showsPrompt(window, "~ #")) {
    session.cmdResult.store(0);
    complete(session, total, false);
    return Signal::Shell;
  }
  // A response ends at its prompt; its result line may stand anywhere before it.
  for (std::string_view prompt : {"OK>", "ENG>", "FACT>"}) {
    if (showsPrompt(window, prompt)) {
      session.cmdResult.store(resultOf(
          session, std::string_view(session.rxBuffer,
                                    static_cast<size_t>(session.rxCursor - session.rxBuffer))));
      complete(session, total, true);
      return Signal::App;
    }
  }
  if (contains(window, "SIGTERM")) {
    session.cmdResult.store(0);
    session.firmwareQuit.store(1);
    complete(session, total, false);
    return Signal::App;
  }
  return Signal::None;
}

}  // namespace

void forgetRecentText(ReceiveState& session) {
  std::memset(session.recentText, 0,
              static_cast<size_t>(session.recentStart + session.recentLength));
  session.recentStart = 0;
  session.recentLength = 0;
}

Signal recognizeChunk(ReceiveState& session, int& total) {
  if (session.responseHeld) {
    // Nothing is stored meanwhile, so the budget starts again once it is collected. The app
    // may still end (its shell prompt) while its last response waits for the caller.
    total = 0;
    if (session.cameraReady.load() == 1 && showsPrompt(recentText(session), "~ #")) {
      session.cameraReady.store(0);
      forgetRecentText(session);
      return Signal::Shell;
    }
    return Signal::None;
  }
  if (session.cameraReady.load() != 1) return loginMode(session, total);
  return readyMode(session, total);
}

int parseAtColon(std::string_view text, size_t colon) {
  // The whole number written right before the colon, with its sign.
  size_t end = colon;
  while (end > 0 && isBlank(text[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && isDigit(text[begin - 1])) --begin;
  if (begin < end) {
    long long value = 0;
    for (size_t i = begin; i < end; ++i) {
      value = value * 10 + (text[i] - '0');
      if (value > INT_MAX) value = INT_MAX;  // saturate like a bounded strtol
    }
    const bool negative = begin > 0 && text[begin - 1] == '-';
    return static_cast<int>(negative ? -value : value);
  }
  // No number before the colon: read from two characters before it; -1 when no digit
  // follows anywhere.
  const size_t start = colon >= 2 ? colon - 2 : 0;
  bool anyDigit = false;
  for (size_t i = start; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      anyDigit = true;
      break;
    }
  }
  if (!anyDigit) return -1;
  size_t i = start;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  while (i < text.size() && isDigit(text[i])) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) value = INT_MAX;
    ++i;
  }
  return static_cast<int>(negative ? -value : value);
}

int countWarnings(std::string_view text) {
  constexpr std::string_view kMarker = "warning:";
  int count = 0;
  for (size_t at = text.find(kMarker); at != std::string_view::npos;
       at = text.find(kMarker, at + kMarker.size())) {
    ++count;
  }
  return count;
}

}  // namespace telnet
