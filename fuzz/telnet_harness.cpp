#include "telnet_harness.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "chunk_buffer.h"
#include "control/response.h"
#include "control/session.h"
#include "telnet/protocol_rx.h"
#include "telnet/recognition.h"
#include "telnet/socket_rx.h"

namespace fuzzharness {
namespace {

using camera::kRecentTextSize;
using camera::kRxBufferSize;
using telnet::Signal;

// The session the harness drives: one of its own, made on first use.
camera::Session& harnessSession() {
  static camera::Session session;
  return session;
}
camera::SessionState& sessionState() { return harnessSession().state; }

constexpr int kLastIndex = kRxBufferSize - 1;
constexpr unsigned char kTxLinePattern = 0x5A;
// The password the harness's sessions log in with; the seeds echo it.
constexpr std::string_view kPassword = "secret";

// ---------------------------------------------------------------------------------------
// Replies the processor sends, captured instead of going to a socket.

std::vector<std::string>& capturedReplies() {
  static std::vector<std::string> replies;
  return replies;
}

void captureReply(const telnet::Context& /*context*/, const unsigned char* bytes, int length) {
  capturedReplies().emplace_back(reinterpret_cast<const char*>(bytes),
                                 length > 0 ? static_cast<size_t>(length) : 0);
}

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Three bytes IAC verb option with a negotiation verb, or a terminal-type IS message.
bool wellFormedReply(std::string_view reply) {
  if (reply.size() == 3) {
    const auto verb = static_cast<unsigned char>(reply[1]);
    return static_cast<unsigned char>(reply[0]) == 255 && verb >= 251 && verb <= 254;
  }
  for (const std::string_view name : {std::string_view("ANSI"), std::string_view("NVT")}) {
    std::string message = "\xff\xfa\x18";
    message += '\0';
    message += name;
    message += "\xff\xf0";
    if (reply == message) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// A plain model of the telnet layer: which bytes are data and which replies go out.

std::string verbReply(int verb, int option) {
  return std::string{'\xff', static_cast<char>(verb), static_cast<char>(option)};
}

struct ReferenceTelnet {
  int state = 0;  // 0 data, 1 after IAC, 2 after a verb
  int verb = 250;
  bool inSubneg = false;
  int subnegOption = 0;
  int termTypeCounter = 0;
  // This session's requests (verb 251..254, option) and the replies this side has sent.
  bool requested[4][256] = {};
  int lastSaid[2][256] = {};  // the verb sent last, by direction and option

  // A new session: plain data, nothing negotiated yet.
  void resetParser() {
    state = 0;
    verb = 250;
    inSubneg = false;
    std::memset(requested, 0, sizeof requested);
    std::memset(lastSaid, 0, sizeof lastSaid);
  }

  // The data byte the byte stands for (or -1), and the replies it calls for.
  int feed(unsigned char b, std::vector<std::string>& replies) {
    switch (state) {
      case 0:
        if (b == 255) {
          state = 1;
          return -1;
        }
        return sink(b, replies);
      case 1:
        state = 0;
        if (b == 240) {
          inSubneg = false;
        } else if (b >= 250 && b <= 254) {
          verb = b;
          state = 2;
        } else if (b == 255) {
          return sink(b, replies);
        }
        return -1;
      default:
        state = 0;
        if (verb == 250) {
          inSubneg = true;
          subnegOption = b;
        } else {
          answer(verb, b, replies);
        }
        return -1;
    }
  }

 private:
  int sink(unsigned char b, std::vector<std::string>& replies) {
    if (!inSubneg) return b == 0 ? -1 : b;
    if (subnegOption == 24 && b == 1) {
      termTypeCounter = termTypeCounter == 2 ? 0 : termTypeCounter + 1;
      std::string message = "\xff\xfa\x18";
      message += '\0';
      message += termTypeCounter >= 1 ? "ANSI" : "NVT";
      message += "\xff\xf0";
      replies.push_back(message);
    }
    return -1;
  }

  // The fixed answers to a request, whatever was said before.
  static std::vector<std::pair<int, int>> table(int verb, int option) {
    constexpr int kWill = 251, kWont = 252, kDo = 253, kDont = 254;
    switch (option) {
      case 1:
        if (verb == kWill) return {{kDo, 1}};
        if (verb == kWont) return {{kDont, 1}};
        return {{kWont, 1}};
      case 3:
        if (verb == kWill) return {{kDo, 3}, {kWill, 3}, {kDo, 1}};
        if (verb == kWont) return {{kDont, 3}, {kWont, 3}};
        if (verb == kDo) return {{kDo, 3}};
        return {{kDont, 3}};
      case 24:
        if (verb == kWill) return {{kDont, 24}};
        if (verb == kDo) return {{kWill, 24}};
        return {};
      default:
        if (verb == kWill) return {{kDont, option}};
        if (verb == kDo) return {{kWont, option}};
        return {};
    }
  }

  // The first time a request comes the table answers it; when it comes again, a reply that
  // only repeats what this side said last about that option (for the peer's side, DO/DONT,
  // or its own, WILL/WONT) stays unsent.
  void answer(int requestVerb, int option, std::vector<std::string>& replies) {
    bool& seen = requested[requestVerb - 251][option];
    const bool again = seen;
    seen = true;
    for (const auto& [replyVerb, replyOption] : table(requestVerb, option)) {
      const bool aboutPeer = replyVerb == 253 || replyVerb == 254;
      int& last = lastSaid[aboutPeer ? 0 : 1][replyOption];
      if (again && last == replyVerb) continue;
      last = replyVerb;
      replies.push_back(verbReply(replyVerb, replyOption));
    }
  }
};

// ---------------------------------------------------------------------------------------
// A plain model of prompt recognition: what one recognition step must do.

size_t naiveWarnings(std::string_view text) {
  constexpr std::string_view kMarker = "warning:";
  size_t count = 0;
  for (size_t i = 0; i + kMarker.size() <= text.size(); ++i) {
    if (std::memcmp(text.data() + i, kMarker.data(), kMarker.size()) == 0) ++count;
  }
  return count;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

long long clampToInt(long long value) { return std::clamp<long long>(value, -INT_MAX, INT_MAX); }

// The result of a result line. The whole number right before the colon (blanks between
// skipped), with the sign written just before its digits; without a digit there, from two
// characters before the colon a decimal number as strtol reads it, or -1 when no digit
// follows at all. Saturated to the int range.
int referenceParse(std::string_view text, size_t colon) {
  size_t digitsEnd = std::min(colon, text.size());
  while (digitsEnd > 0 && blank(text[digitsEnd - 1])) --digitsEnd;
  size_t from = digitsEnd;
  while (from > 0 && digit(text[from - 1])) --from;
  if (from < digitsEnd) {
    if (from > 0 && (text[from - 1] == '-' || text[from - 1] == '+')) --from;
    const std::string number(text.substr(from, digitsEnd - from));
    return static_cast<int>(clampToInt(std::strtoll(number.c_str(), nullptr, 10)));
  }
  const size_t start = colon >= 2 ? colon - 2 : 0;
  if (start >= text.size()) return -1;
  if (text.find_first_of("0123456789", start) == std::string_view::npos) return -1;
  const std::string rest(text.substr(start));
  return static_cast<int>(clampToInt(std::strtoll(rest.c_str(), nullptr, 10)));
}

// What a recognition step reads and writes, besides rxBuffer and the recognition text.
struct Snapshot {
  int cursor;
  int total;
  int cameraReady;
  int firmwareQuit;
  int cmdResult;
  int warningCount;
  int warningLimitReached;
  int held;
  int promptOwed;
  int dropEcho;
  int echoMatched;
  int passwordKnown;  // echoOf still holds the password
  int recentLength;
  int bytesNotStored;
};

Snapshot snapshot(int total) {
  const camera::SessionState& s = sessionState();
  return {static_cast<int>(s.rxCursor - s.rxBuffer),
          total,
          s.cameraReady.load(),
          s.firmwareQuit.load(),
          s.cmdResult.load(),
          s.warningCount.load(),
          s.warningLimitReached.load(),
          s.responseHeld ? 1 : 0,
          s.promptOwed ? 1 : 0,
          s.dropEcho ? 1 : 0,
          s.echoMatched,
          s.echoOf[0] != '\0' ? 1 : 0,
          s.recentLength,
          s.bytesNotStored};
}

struct Prediction {
  Signal signal = Signal::None;
  bool completes = false;  // NUL at the old cursor (the rest of rxBuffer untouched)
  bool forgets = false;    // the recognition text is emptied
  Snapshot after{};
};

// `marker` stands at offset `at` of `text` (compared byte by byte, so that the fuzzer's
// memcmp hook does not learn from the model).
bool startsAt(std::string_view text, size_t at, std::string_view marker) {
  if (at + marker.size() > text.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i) {
    if (text[at + i] != marker[i]) return false;
  }
  return true;
}

constexpr size_t kNowhere = std::string_view::npos;

// The first offset from `from` on where `marker` stands in `text`, or kNowhere. memchr finds
// the candidates (the model runs over the whole recognition text after every chunk), and
// startsAt checks them.
size_t nextAt(std::string_view text, size_t from, std::string_view marker) {
  while (from + marker.size() <= text.size()) {
    const void* hit =
        std::memchr(text.data() + from, marker[0], text.size() - marker.size() + 1 - from);
    if (hit == nullptr) return kNowhere;
    const auto at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (startsAt(text, at, marker)) return at;
    from = at + 1;
  }
  return kNowhere;
}

bool has(std::string_view text, std::string_view marker) {
  return nextAt(text, 0, marker) != kNowhere;
}

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

bool inRange(char c, int low, int high) {
  const auto b = static_cast<unsigned char>(c);
  return b >= low && b <= high;
}

// A marker ending at `from` is a prompt when, up to its line's end (CR or LF) or the end of
// the text, only blanks and terminal control sequences follow it: CSI (ESC '[', bytes
// 0x20..0x3F, one final byte 0x40..0x7E), OSC (ESC ']' up to BEL or ESC '\\') and ESC with
// one byte 0x20..0x7E. A sequence the text's end cuts off counts; a malformed one does not.
bool promptEndsHere(std::string_view text, size_t from) {
  size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') return true;
    if (blank(c)) {
      ++i;
      continue;
    }
    if (c != kEsc) return false;
    if (i + 1 == text.size()) return true;
    const char kind = text[i + 1];
    size_t j = i + 2;
    if (kind == '[') {
      while (j < text.size() && inRange(text[j], 0x20, 0x3F)) ++j;
      if (j == text.size()) return true;
      if (!inRange(text[j], 0x40, 0x7E)) return false;
      i = j + 1;
    } else if (kind == ']') {
      // Everything up to BEL or ESC '\\' belongs to the OSC, line ends included; an ESC
      // that does not start ESC '\\' cannot stand in one (ECMA-48), so the OSC is malformed.
      for (;; ++j) {
        if (j == text.size()) return true;
        if (text[j] == kBel) break;
        if (text[j] == kEsc) {
          if (j + 1 == text.size()) return true;
          if (text[j + 1] == '\\') {
            ++j;
            break;
          }
          return false;
        }
      }
      i = j + 1;
    } else if (inRange(kind, 0x20, 0x7E)) {
      i = j;
    } else {
      return false;
    }
  }
  return true;
}

// The end of the last occurrence of `marker` in `text` that is a prompt, or 0.
size_t lastPromptEnd(std::string_view text, std::string_view marker) {
  size_t end = 0;
  for (size_t at = nextAt(text, 0, marker); at != kNowhere; at = nextAt(text, at + 1, marker)) {
    if (promptEndsHere(text, at + marker.size())) end = at + marker.size();
  }
  return end;
}

// Some occurrence of `marker` in `text` is a prompt.
bool hasPrompt(std::string_view text, std::string_view marker) {
  for (size_t at = nextAt(text, 0, marker); at != kNowhere; at = nextAt(text, at + 1, marker)) {
    if (promptEndsHere(text, at + marker.size())) return true;
  }
  return false;
}

void forget(Prediction& p) {
  p.forgets = true;
  p.after.recentLength = 0;
}

// The end of a response or of the start-up text: held until collected, the cursor back at
// the start, the budget and the recognition text start again.
void finish(Prediction& p, Signal signal, int cameraReady) {
  p.signal = signal;
  p.completes = true;
  p.after.cursor = 0;
  p.after.total = 0;
  p.after.held = 1;
  p.after.promptOwed = 0;
  p.after.cameraReady = cameraReady;
  forget(p);
}

// The first "marker" with a ':' somewhere after it: true and its result.
bool firstResult(std::string_view text, std::string_view marker, int* result) {
  const size_t at = nextAt(text, 0, marker);
  if (at == kNowhere) return false;
  for (size_t colon = at + marker.size(); colon < text.size(); ++colon) {
    if (text[colon] == ':') {
      *result = referenceParse(text, colon);
      return true;
    }
  }
  return false;  // no later "marker" has a colon after it either
}

// Ready mode: a response ends at the shell prompt, at app_main's prompt (either a prompt as
// promptEndsHere says) or at SIGTERM anywhere, searched in the recognition text in that order. Its
// result is that of its first Error line, else its first Warning line, looked for in the stored
// text and then, when some of the response was not stored, in the recognition text.
Prediction predictReady(const Snapshot& before, std::string_view stored, std::string_view recent) {
  Prediction p;
  p.after = before;
  if (hasPrompt(recent, "~ #")) {
    p.after.cmdResult = 0;
    finish(p, Signal::Shell, 0);
  } else if (hasPrompt(recent, "OK>") || hasPrompt(recent, "ENG>") || hasPrompt(recent, "FACT>")) {
    const std::string_view unstored = before.bytesNotStored > 0 ? recent : std::string_view();
    int result = 0;
    for (const std::string_view marker : {"Error", "Warning"}) {
      if (firstResult(stored, marker, &result) || firstResult(unstored, marker, &result)) break;
      result = 0;
    }
    p.after.cmdResult = result;
    finish(p, Signal::App, 1);
  } else if (has(recent, "SIGTERM")) {
    p.after.cmdResult = 0;
    p.after.firmwareQuit = 1;
    finish(p, Signal::App, 0);
  } else {
    return p;
  }
  if (before.warningCount < telnet::kWarningLimit) {
    p.after.warningCount = before.warningCount + static_cast<int>(naiveWarnings(stored));
  } else {
    p.after.warningLimitReached = 1;
  }
  return p;
}

// Login mode: a marker in the recognition text that is a prompt (promptEndsHere); the prompt
// that ends last wins.
Prediction predictLogin(const Snapshot& before, std::string_view recent) {
  Prediction p;
  p.after = before;
  const struct {
    std::string_view text;
    Signal signal;
  } markers[] = {{"login:", Signal::Login},
                 {"Password:", Signal::Password},
                 {"~ #", Signal::Shell},
                 {"K>", Signal::App}};
  size_t lastEnd = 0;
  for (const auto& marker : markers) {
    if (const size_t end = lastPromptEnd(recent, marker.text); end > lastEnd) {
      lastEnd = end;
      p.signal = marker.signal;
    }
  }
  switch (p.signal) {
    case Signal::None: return p;
    case Signal::App:
      // The start-up text is complete; no warnings are counted in it.
      finish(p, Signal::App, 1);
      p.after.dropEcho = 0;
      p.after.passwordKnown = 0;
      return p;
    default:
      p.after.cameraReady = 0;
      // The password's echo may follow; once the shell is reached the password is wiped.
      p.after.dropEcho = p.signal == Signal::Password && before.passwordKnown != 0 ? 1 : 0;
      p.after.echoMatched = 0;
      if (p.signal == Signal::Shell) p.after.passwordKnown = 0;
      forget(p);
      return p;
  }
}

// While a completed response is held nothing is stored, so the budget starts again; only
// the end of app_main (its shell prompt) is recognised.
Prediction predictHeld(const Snapshot& before, std::string_view recent) {
  Prediction p;
  p.after = before;
  p.after.total = 0;
  if (before.cameraReady == 1 && hasPrompt(recent, "~ #")) {
    p.signal = Signal::Shell;
    p.after.cameraReady = 0;
    forget(p);
  }
  return p;
}

const char* signalName(Signal signal) {
  switch (signal) {
    case Signal::None: return "none";
    case Signal::Login: return "login";
    case Signal::Password: return "password";
    case Signal::Shell: return "shell";
    case Signal::App: return "app";
  }
  return "?";
}

bool allZero(const char* bytes, size_t count) {
  static const char kZeros[sizeof sessionState().recentText] = {};
  for (size_t done = 0; done < count;) {
    const size_t part = std::min(count - done, sizeof kZeros);
    if (std::memcmp(bytes + done, kZeros, part) != 0) return false;
    done += part;
  }
  return true;
}

// memcmp() == 0. The fuzzer's memcmp hook returns at once for equal buffers, so this costs
// no more than the library's memcmp; unequal buffers end the run anyway.
bool sameBytes(const char* a, const char* b, size_t count) {
  return count == 0 || std::memcmp(a, b, count) == 0;
}

// Runs one recognition step and compares it with the model; `stored` and `recentBefore` are
// the stored text and the recognition text as the model has them (the caller has compared
// the recognition text with the session's, or put it there). Bytes [watchFrom, watchTo) of
// rxBuffer (at least the byte at the cursor) must stay as they were, but for the terminator
// of a completed text.
std::string recognizeAndCompare(int& total, std::string_view stored, std::string_view recentBefore,
                                size_t watchFrom, size_t watchTo, Prediction* predicted) {
  const Snapshot before = snapshot(total);
  if (before.recentLength < 0 || before.recentLength > kRecentTextSize) {
    return "recentLength " + std::to_string(before.recentLength) + " before recognition";
  }
  const auto cursor = static_cast<size_t>(before.cursor);
  watchFrom = std::min(watchFrom, cursor);
  watchTo = std::clamp(watchTo, cursor + 1, static_cast<size_t>(kRxBufferSize));
  const std::string bufferBefore(sessionState().rxBuffer + watchFrom, watchTo - watchFrom);
  if (recentBefore.size() != static_cast<size_t>(before.recentLength)) {
    return "recentLength " + std::to_string(before.recentLength) + ", expected " +
           std::to_string(recentBefore.size()) + " before recognition";
  }
  const size_t recentEndBefore =
      static_cast<size_t>(sessionState().recentStart) + recentBefore.size();
  const Prediction p = before.held != 0          ? predictHeld(before, recentBefore)
                       : before.cameraReady != 1 ? predictLogin(before, recentBefore)
                                                 : predictReady(before, stored, recentBefore);
  *predicted = p;
  const Signal signal = telnet::recognizeChunk(sessionState(), total);
  const Snapshot after = snapshot(total);

  const std::string mode = before.held != 0          ? "held response: "
                           : before.cameraReady == 1 ? "ready mode: "
                                                     : "login mode: ";
  if (signal != p.signal) {
    return mode + "signal " + signalName(signal) + ", expected " + signalName(p.signal);
  }
  // Recognition writes nothing into rxBuffer but the terminator of a completed text.
  std::string bufferExpected = bufferBefore;
  if (p.completes) bufferExpected[cursor - watchFrom] = '\0';
  if (!sameBytes(sessionState().rxBuffer + watchFrom, bufferExpected.data(),
                 bufferExpected.size())) {
    return mode + (p.completes ? "completed text not terminated at the old cursor, or rxBuffer "
                                 "changed elsewhere"
                               : "rxBuffer changed");
  }
  const struct {
    const char* name;
    int actual;
    int expected;
  } fields[] = {
      {"cursor", after.cursor, p.after.cursor},
      {"total", after.total, p.after.total},
      {"cameraReady", after.cameraReady, p.after.cameraReady},
      {"firmwareQuit", after.firmwareQuit, p.after.firmwareQuit},
      {"cmdResult", after.cmdResult, p.after.cmdResult},
      {"warningCount", after.warningCount, p.after.warningCount},
      {"warningLimitReached", after.warningLimitReached, p.after.warningLimitReached},
      {"responseHeld", after.held, p.after.held},
      {"promptOwed", after.promptOwed, p.after.promptOwed},
      {"dropEcho", after.dropEcho, p.after.dropEcho},
      {"echoMatched", after.echoMatched, p.after.echoMatched},
      {"passwordKnown", after.passwordKnown, p.after.passwordKnown},
      {"recentLength", after.recentLength, p.after.recentLength},
      {"bytesNotStored", after.bytesNotStored, p.after.bytesNotStored},
  };
  for (const auto& field : fields) {
    if (field.actual != field.expected) {
      return mode + field.name + " " + std::to_string(field.actual) + ", expected " +
             std::to_string(field.expected);
    }
  }
  if (p.forgets) {
    // A forgotten text (a password echo among it) does not linger in the record.
    if (!allZero(sessionState().recentText, recentEndBefore)) {
      return mode + "forgotten recognition text not wiped";
    }
  } else if (!sameBytes(recentBefore.data(), sessionState().recentText + sessionState().recentStart,
                        recentBefore.size())) {
    return mode + "recognition text changed";
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// The session record around rxBuffer: nothing but the receive side's fields may change.

// Plain loops for the few bytes these checks read: a memcmp would go through the
// sanitizer's and the fuzzer's hooks, which cost more than the comparison itself.
bool allNull(const platform::Handle* handles, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (handles[i] != nullptr) return false;
  }
  return true;
}

// `wholeText`: also look for a NUL in the whole stored text (the stream checks only what each
// step stored, in compareWithModel).
std::string checkBufferAndNeighbours(bool wholeText) {
  const camera::SessionState& s = sessionState();
  if (s.rxCursor < s.rxBuffer || s.rxCursor > s.rxBuffer + kLastIndex) {
    return "rxCursor outside rxBuffer";
  }
  if (s.rxBuffer[kLastIndex] != '\0') return "last byte of rxBuffer not 0";
  const size_t stored = static_cast<size_t>(s.rxCursor - s.rxBuffer);
  if (wholeText && std::memchr(s.rxBuffer, 0, stored) != nullptr) {
    return "NUL inside the stored text";
  }
  if (s.recentLength < 0 || s.recentLength > kRecentTextSize) {
    return "recentLength " + std::to_string(s.recentLength) + " outside 0.." +
           std::to_string(kRecentTextSize);
  }
  if (s.recentStart < 0 || s.recentStart + s.recentLength > static_cast<int>(sizeof s.recentText)) {
    return "recognition text outside its array (from " + std::to_string(s.recentStart) + ")";
  }
  if (s.bytesNotStored < 0) return "bytesNotStored negative";
  for (const char c : s.txLine) {
    if (static_cast<unsigned char>(c) != kTxLinePattern) return "txLine (after rxBuffer) changed";
  }
  if (!allNull(s.workerSet, 2) || !allNull(s.responseWaitSet, 4) || !allNull(s.connectWaitSet, 6)) {
    return "handle sets (before rxBuffer) changed";
  }
  const platform::Handle handles[] = {s.ghLogin, s.ghPassword, s.ghSys,      s.ghApp,     s.ghTx,
                                      s.ghRx,    s.ghMutex,    s.ghTxThread, s.ghRxThread};
  if (!allNull(handles, sizeof handles / sizeof handles[0])) return "session handles changed";
  if (s.socketDx != nullptr || s.connectedSocket != nullptr || s.socketRx != nullptr ||
      s.socketTx != nullptr || s.networkStarted) {
    return "session objects changed";
  }
  if (s.linesHandedOver != 0 || s.linesSent != 0 || s.transmitterGone) {
    return "line counters changed";
  }
  if (s.txEnded.load() != 0 || s.rxEnded.load() != 0 || s.txExitCode.load() != 0 ||
      s.rxExitCode.load() != 0) {
    return "worker flags changed";
  }
  return {};
}

// A fresh connection's state, as connect leaves it before the receive worker starts; the
// caller is waiting for a prompt.
void freshSession(bool ready, ReferenceTelnet& model) {
  camera::SessionState& s = sessionState();
  camera::clearRxBuffer(harnessSession());
  s.negotiation.startConnection();
  model.resetParser();
  model.termTypeCounter = s.negotiation.termTypeCounter;
  std::memset(s.txLine, kTxLinePattern, sizeof s.txLine);
  s.cameraReady.store(ready ? 1 : 0);
  s.firmwareQuit.store(0);
  s.cmdResult.store(0);
  s.warningCount.store(0);
  s.warningLimitReached.store(0);
  s.dropEcho = false;
  s.echoMatched = 0;
  std::memset(s.echoOf, 0, sizeof s.echoOf);
  std::memcpy(s.echoOf, kPassword.data(), kPassword.size());
  s.promptOwed = true;
}

// Puts the session's state back for whatever runs next in this process.
struct Restore {
  Restore() = default;
  ~Restore() {
    camera::clearRxBuffer(harnessSession());
    sessionState().negotiation.startConnection();
    std::memset(sessionState().txLine, 0, sizeof sessionState().txLine);
    sessionState().cameraReady.store(0);
    sessionState().firmwareQuit.store(0);
    sessionState().cmdResult.store(0);
    sessionState().warningCount.store(0);
    sessionState().warningLimitReached.store(0);
    sessionState().dropEcho = false;
    sessionState().echoMatched = 0;
    std::memset(sessionState().echoOf, 0, sizeof sessionState().echoOf);
    sessionState().promptOwed = false;
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
};

std::string at(size_t offset, const std::string& what) {
  return "at input byte " + std::to_string(offset) + ": " + what;
}

// The receive side of one session as the model sees it.
struct ModelSession {
  std::string stored;      // what rxBuffer holds from its start up to the cursor
  std::string received;    // data since the recognition text was last forgotten (its tail)
  int notStored = 0;       // data bytes of the response that did not fit
  bool dropEcho = false;   // a password echo is being dropped
  size_t echoMatched = 0;  // of it, the bytes seen
  bool held = false;       // a completed response waits for its caller

  // Room for a whole buffer and the recognition text's tail, so that feeding the model
  // does not reallocate; a new session keeps it.
  ModelSession() {
    stored.reserve(kRxBufferSize);
    received.reserve(4 * static_cast<size_t>(kRecentTextSize) + 1);
  }
  void clear() {
    stored.clear();
    received.clear();
    notStored = 0;
    dropEcho = false;
    echoMatched = 0;
    held = false;
  }

  // The recognition text: the last kRecentTextSize bytes received since it was forgotten.
  std::string_view recent() const {
    const size_t keep = std::min(received.size(), static_cast<size_t>(kRecentTextSize));
    return std::string_view(received).substr(received.size() - keep);
  }
  void forget() { received.clear(); }

  void remember(char b) {
    received += b;
    if (received.size() > 4 * static_cast<size_t>(kRecentTextSize)) {
      received.erase(0, received.size() - kRecentTextSize);
    }
  }

  // One data byte (not NUL, not telnet). The echo of the password, or a '*' for each of its
  // characters, is neither searched nor stored; blanks before it are text, any other byte
  // ends it.
  void data(char b) {
    if (dropEcho) {
      if (b == kPassword[echoMatched] || b == '*') {
        ++echoMatched;
        dropEcho = echoMatched < kPassword.size();
        return;
      }
      if (echoMatched != 0 || (b != ' ' && b != '\t')) dropEcho = false;
    }
    remember(b);
    if (held) return;
    if (stored.size() < static_cast<size_t>(kLastIndex)) {
      stored += b;
    } else {
      ++notStored;
    }
  }
};

// Compares the receive side with the model after the processor ran. Of the stored text only
// the bytes past `checked` are compared (the ones before were compared at an earlier step and
// are compared again whole when the text completes or the session ends); `checked` moves on.
std::string compareWithModel(const ModelSession& m, size_t& checked) {
  const camera::SessionState& s = sessionState();
  const auto cursor = static_cast<size_t>(s.rxCursor - s.rxBuffer);
  checked = std::min(checked, cursor);
  if (cursor != m.stored.size() ||
      !sameBytes(s.rxBuffer + checked, m.stored.data() + checked, cursor - checked)) {
    return "stored text differs from the model (" + std::to_string(cursor) + " bytes stored, " +
           std::to_string(m.stored.size()) + " expected)";
  }
  if (std::memchr(s.rxBuffer + checked, 0, cursor - checked) != nullptr) {
    return "NUL inside the stored text";
  }
  checked = cursor;
  const std::string_view recent = m.recent();
  if (s.recentLength != static_cast<int>(recent.size()) ||
      !sameBytes(s.recentText + s.recentStart, recent.data(), recent.size())) {
    return "recognition text differs from the model (" + std::to_string(s.recentLength) +
           " bytes, " + std::to_string(recent.size()) + " expected)";
  }
  const size_t windowEnd = static_cast<size_t>(s.recentStart) + recent.size();
  if (windowEnd > sizeof s.recentText) return "recognition text outside its array";
  if (!allZero(s.recentText + windowEnd, sizeof s.recentText - windowEnd)) {
    return "bytes kept beyond the recognition text";
  }
  if (s.bytesNotStored != m.notStored) {
    return "bytesNotStored " + std::to_string(s.bytesNotStored) + ", expected " +
           std::to_string(m.notStored);
  }
  if (s.dropEcho != m.dropEcho) return "dropEcho differs from the model";
  if (s.dropEcho && static_cast<size_t>(s.echoMatched) != m.echoMatched) {
    return "echoMatched differs from the model";
  }
  if (s.responseHeld != m.held) return "response held flag differs";
  return {};
}

// The whole of rxBuffer that the model knows, compared at once: a held response with its
// terminator, else the stored text. Run where a session ends, so that a stray write into
// text compared at an earlier step is caught too.
std::string compareWholeBuffer(const ModelSession& m, const std::string& completedText) {
  const camera::SessionState& s = sessionState();
  const std::string_view expected = m.held ? std::string_view(completedText) : m.stored;
  if (!sameBytes(s.rxBuffer, expected.data(), expected.size()) ||
      (m.held && s.rxBuffer[expected.size()] != '\0')) {
    return m.held ? "held response changed before it was collected"
                  : "stored text changed after it was compared";
  }
  return {};
}

}  // namespace

std::string runTelnetStream(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 5;
  if (size < kHeader) return {};
  const Restore restore;
  const bool startReady = (data[0] & 1) != 0;
  const bool collectAtOnce = (data[0] & 2) != 0;
  const bool byteByByte = (data[0] & 4) != 0;
  size_t lengths[4];
  for (size_t i = 0; i < 4; ++i) lengths[i] = static_cast<size_t>(data[1 + i]) + 1;
  static_assert(kMaxChunk == 256, "chunk lengths are 1 + a byte");

  ReferenceTelnet telnetModel;
  freshSession(startReady, telnetModel);
  ModelSession m;
  std::string completedText;  // the response held since its completion, if any
  completedText.reserve(kRxBufferSize);
  size_t checked = 0;  // bytes of the stored text compared with the model so far
  int total = 0;
  size_t pos = kHeader;
  for (size_t k = 0; pos < size; ++k) {
    const size_t n = std::min(lengths[k % 4], size - pos);
    const unsigned char* const chunk = chunkBuffer(data + pos, n);
    const size_t chunkStart = pos;
    pos += n;

    // The receive worker's budget holds for the login dialogue: past it the worker ends,
    // and the next connect starts from a fresh state.
    total += static_cast<int>(n);
    if (total > CSocketRx::kReceiveBudget && sessionState().cameraReady.load() != 1) {
      if (std::string failure = compareWholeBuffer(m, completedText); !failure.empty()) {
        return at(chunkStart, "at the session's end: " + failure);
      }
      freshSession(startReady, telnetModel);
      m.clear();
      checked = 0;
      total = 0;
      continue;
    }

    capturedReplies().clear();
    telnet::Context context;  // no socket: replies are captured
    context.receive = &sessionState();
    context.replyTransport = &captureReply;
    if (byteByByte) {
      for (size_t i = 0; i < n; ++i) CProtocolRx::processByte(context, chunk[i]);
    } else {
      CProtocolRx::processBytes(context, chunk, static_cast<int>(n));
    }
    std::vector<std::string> expectedReplies;
    for (size_t i = 0; i < n; ++i) {
      const int b = telnetModel.feed(chunk[i], expectedReplies);
      if (b >= 0) m.data(static_cast<char>(b));
    }
    for (const std::string& reply : capturedReplies()) {
      if (!wellFormedReply(reply)) return at(chunkStart, "malformed reply " + hex(reply));
    }
    if (capturedReplies() != expectedReplies) {
      std::string got;
      for (const std::string& reply : capturedReplies()) got += "[" + hex(reply) + "]";
      std::string want;
      for (const std::string& reply : expectedReplies) want += "[" + hex(reply) + "]";
      return at(chunkStart, "replies " + got + ", expected " + want);
    }
    if (sessionState().negotiation.state != telnetModel.state) {
      return at(chunkStart, "parse state " + std::to_string(sessionState().negotiation.state) +
                                ", expected " + std::to_string(telnetModel.state));
    }
    if ((sessionState().negotiation.byteSink == &CProtocolRx::storeByte) == telnetModel.inSubneg) {
      return at(chunkStart, telnetModel.inSubneg ? "data stored inside a sub-negotiation"
                                                 : "data not stored after the sub-negotiation");
    }
    if (std::string failure = compareWithModel(m, checked); !failure.empty()) {
      return at(chunkStart, failure);
    }
    const int cursor = static_cast<int>(sessionState().rxCursor - sessionState().rxBuffer);
    if (cursor > total) {
      return at(chunkStart, "more bytes stored than received since the last prompt");
    }
    Prediction p;
    // The text before the cursor was compared above; the rest of rxBuffer holds a held
    // response, checked when it is collected, or zeros.
    if (std::string failure = recognizeAndCompare(total, m.stored, m.recent(), m.stored.size(),
                                                  m.stored.size() + 1, &p);
        !failure.empty()) {
      return at(chunkStart, failure);
    }
    if (std::string failure = checkBufferAndNeighbours(false); !failure.empty()) {
      return at(chunkStart, failure);
    }
    // A completed text is compared whole: what earlier steps stored must still stand.
    if (p.completes && !sameBytes(sessionState().rxBuffer, m.stored.data(), m.stored.size())) {
      return at(chunkStart, "completed text differs from the model");
    }
    if (p.forgets) m.forget();
    m.dropEcho = p.after.dropEcho != 0;
    if (p.signal == Signal::Password) m.echoMatched = 0;
    // A caller collects a completed response at once, or only after one more chunk came.
    const bool collectNow = m.held || (p.completes && collectAtOnce);
    if (p.completes) {
      completedText = m.stored;
      m.stored.clear();  // the next response starts over
      checked = 0;
      m.held = true;
    }
    if (collectNow) {
      static char message[kRxBufferSize];
      const int notStored = camera::collectResponse(harnessSession(), message);
      if (completedText != message) {
        return at(chunkStart, "collected text differs from the completed response");
      }
      if (notStored != m.notStored) {
        return at(chunkStart, "collected response: " + std::to_string(notStored) +
                                  " bytes not stored, expected " + std::to_string(m.notStored));
      }
      // Collecting empties the buffer and forgets what arrived for the collected response;
      // the caller's next line then goes out.
      m.held = false;
      m.notStored = 0;
      m.forget();
      sessionState().promptOwed = true;
      if (std::string failure = compareWithModel(m, checked); !failure.empty()) {
        return at(chunkStart, "after collecting: " + failure);
      }
    }
  }
  if (std::string failure = compareWholeBuffer(m, completedText); !failure.empty()) {
    return "at the input's end: " + failure;
  }
  return {};
}

std::string runRecognition(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 6;
  if (size < kHeader) return {};
  const Restore restore;
  const size_t wantedCursor = static_cast<size_t>(data[0] | (data[1] << 8));
  const int warningsBefore = 985 + data[2] % 30;
  const bool held = (data[3] & 1) != 0;
  const bool someNotStored = (data[3] & 2) != 0;
  const bool dropEcho = (data[3] & 4) != 0;
  const bool decoy = (data[3] & 8) != 0;
  const size_t recentFrom = static_cast<size_t>(data[4] | (data[5] << 8));
  const size_t length = size - kHeader;
  // The text on its own, exactly as long as it is, so that a read past it is caught.
  const std::unique_ptr<char[]> owned(new char[length > 0 ? length : 1]);
  std::memcpy(owned.get(), data + kHeader, length);
  const std::string_view text(owned.get(), length);

  // The two text functions against the reference.
  if (const size_t count = static_cast<size_t>(telnet::countWarnings(text));
      count != naiveWarnings(text)) {
    return "countWarnings " + std::to_string(count) + ", expected " +
           std::to_string(naiveWarnings(text));
  }
  // parseAtColon is given offsets inside the text, as its callers do (a colon's offset), and
  // the text's end.
  std::vector<size_t> colons;
  for (size_t i = 0; i < length && colons.size() < 64; ++i) {
    if (text[i] == ':') colons.push_back(i);
  }
  for (const size_t extra : {size_t{0}, size_t{1}, length}) {
    if (extra <= length) colons.push_back(extra);
  }
  for (const size_t colon : colons) {
    const int parsed = telnet::parseAtColon(text, colon);
    const int expected = referenceParse(text, colon);
    if (parsed != expected) {
      return "parseAtColon at " + std::to_string(colon) + ": " + std::to_string(parsed) +
             ", expected " + std::to_string(expected);
    }
  }

  // The text as the receive worker would have stored it: bytes before the cursor hold no
  // NUL; an older, longer response may still stand beyond it. The recognition text is the
  // text's tail from recentFrom on, at most kRecentTextSize bytes.
  const size_t recentStart = recentFrom % (length + 1);
  const size_t recentLength = std::min(length - recentStart, static_cast<size_t>(kRecentTextSize));
  const std::string_view recent = text.substr(length - recentLength);
  for (const int mode : {1, 0}) {
    ReferenceTelnet model;
    freshSession(mode == 1, model);
    const size_t copied = std::min(length, static_cast<size_t>(kLastIndex));
    std::memcpy(sessionState().rxBuffer, text.data(), copied);
    const void* nul = std::memchr(sessionState().rxBuffer, 0, static_cast<size_t>(kRxBufferSize));
    const size_t firstNul =
        static_cast<size_t>(static_cast<const char*>(nul) - sessionState().rxBuffer);
    sessionState().rxCursor =
        sessionState().rxBuffer + std::min(wantedCursor % kRxBufferSize, firstNul);
    std::memcpy(sessionState().recentText, recent.data(), recent.size());
    sessionState().recentLength = static_cast<int>(recent.size());
    if (decoy) {
      // Text past the recognition text's length is not part of it.
      constexpr std::string_view kDecoy = "\r\n~ # OK> K> SIGTERM Error 9:";
      const size_t room = sizeof sessionState().recentText - recent.size();
      std::memcpy(sessionState().recentText + recent.size(), kDecoy.data(),
                  std::min(room, kDecoy.size()));
    }
    sessionState().responseHeld = held;
    sessionState().bytesNotStored = someNotStored ? 17 : 0;
    sessionState().dropEcho = dropEcho;
    sessionState().echoMatched = 0;
    std::memcpy(sessionState().echoOf, kPassword.data(), kPassword.size());
    sessionState().warningCount.store(warningsBefore);
    sessionState().cmdResult.store(12345);
    int total = static_cast<int>(sessionState().rxCursor - sessionState().rxBuffer) + 7;
    Prediction p;
    const std::string_view stored(
        sessionState().rxBuffer,
        static_cast<size_t>(sessionState().rxCursor - sessionState().rxBuffer));
    if (std::string failure = recognizeAndCompare(total, stored, recent, 0, kRxBufferSize, &p);
        !failure.empty()) {
      return failure;
    }
    if (std::string failure = checkBufferAndNeighbours(true); !failure.empty()) return failure;
  }
  return {};
}

}  // namespace fuzzharness
