#include "telnet/recognition.h"

#include <climits>
#include <cstring>

namespace telnet {
namespace {

using camera::SessionState;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Ends the response: terminates the stored text, rewinds the cursor, counts warnings.
void complete(SessionState& session, int& total, bool ready) {
  *session.rxCursor = '\0';
  const std::string_view text(session.rxBuffer,
                              static_cast<size_t>(session.rxCursor - session.rxBuffer));
  session.rxCursor = session.rxBuffer;
  session.responseHeld = true;
  total = 0;
  session.cameraReady.store(ready ? 1 : 0);
  if (session.warningCount.load() < kWarningLimit) {
    session.warningCount.fetch_add(countWarnings(text));
  } else {
    session.warningLimitReached.store(1);
  }
}

// "Error"/"Warning" with a ':' after it: true and the parsed result.
bool resultLine(std::string_view window, std::string_view marker, int* result) {
  const size_t at = window.find(marker);
  if (at == std::string_view::npos) return false;
  const size_t colon = window.find(':', at + marker.size());
  if (colon == std::string_view::npos) return false;
  *result = parseAtColon(window, colon);
  return true;
}

Signal loginMode(SessionState& session, std::string_view chunk, int& total) {
  if (chunk.find("login:") != std::string_view::npos) {
    session.cameraReady.store(0);
    return Signal::Login;
  }
  if (chunk.find("Password:") != std::string_view::npos) {
    session.cameraReady.store(0);
    return Signal::Password;
  }
  if (chunk.find("~ #") != std::string_view::npos) {
    session.cameraReady.store(0);
    return Signal::Shell;
  }
  if (chunk.find("K>") != std::string_view::npos) {  // also "OK>" split as "O" | "K>"
    *session.rxCursor = '\0';
    session.rxCursor = session.rxBuffer;
    session.responseHeld = true;
    total = 0;
    session.cameraReady.store(1);
    return Signal::App;
  }
  return Signal::None;
}

Signal readyMode(SessionState& session, int& total) {
  // The window covers the last 500 stored bytes and runs on to the first NUL.
  const int stored = static_cast<int>(session.rxCursor - session.rxBuffer);
  const int start = stored > kSearchWindow ? stored - kSearchWindow : 0;
  const char* begin = session.rxBuffer + start;
  const size_t limit = static_cast<size_t>(camera::kRxBufferSize - start);
  const void* nul = std::memchr(begin, '\0', limit);
  const size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : limit;
  const std::string_view window(begin, length);

  int result = 0;
  if (window.find("~ #") != std::string_view::npos) {
    session.cmdResult.store(0);
    complete(session, total, false);
    return Signal::Shell;
  }
  if (resultLine(window, "Error", &result) || resultLine(window, "Warning", &result)) {
    session.cmdResult.store(result);
    complete(session, total, true);
    return Signal::App;
  }
  for (std::string_view prompt : {"OK>", "ENG>", "FACT>"}) {
    if (window.find(prompt) != std::string_view::npos) {
      session.cmdResult.store(0);
      complete(session, total, true);
      return Signal::App;
    }
  }
  if (window.find("SIGTERM") != std::string_view::npos) {
    session.cmdResult.store(0);
    session.firmwareQuit.store(1);
    complete(session, total, false);
    return Signal::App;
  }
  return Signal::None;
}

}  // namespace

Signal recognizeChunk(SessionState& session, const unsigned char* chunk, int length, int& total) {
  if (session.responseHeld) {
    // Nothing was stored: the budget starts again once the response is collected.
    total = 0;
    return Signal::None;
  }
  if (session.cameraReady.load() != 1) {
    return loginMode(session,
                     std::string_view(reinterpret_cast<const char*>(chunk),
                                      static_cast<size_t>(length > 0 ? length : 0)),
                     total);
  }
  return readyMode(session, total);
}

int parseAtColon(std::string_view text, size_t colon) {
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
    if (value > INT_MAX) value = INT_MAX;  // saturate like a bounded strtol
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
