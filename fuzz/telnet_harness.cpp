#include "telnet_harness.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "control/response.h"
#include "control/session_state.h"
#include "telnet/protocol_rx.h"
#include "telnet/recognition.h"
#include "telnet/socket_rx.h"

namespace fuzzharness {
namespace {

using camera::gSession;
using camera::kRxBufferSize;
using telnet::Signal;

constexpr int kLastIndex = kRxBufferSize - 1;
constexpr unsigned char kTxLinePattern = 0x5A;

// ---------------------------------------------------------------------------------------
// Replies the processor sends, captured instead of going to a socket.

std::vector<std::string>& capturedReplies() {
  static std::vector<std::string> replies;
  return replies;
}

void captureReply(platform::Socket /*socket*/, const unsigned char* bytes, int length) {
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
// A plain model of the telnet layer: which bytes are stored and which replies go out.

std::string verbReply(int verb, int option) {
  return std::string{'\xff', static_cast<char>(verb), static_cast<char>(option)};
}

struct ReferenceTelnet {
  int state = 0;  // 0 data, 1 after IAC, 2 after a verb
  int verb = 250;
  bool inSubneg = false;
  int subnegOption = 0;
  int termTypeCounter = 0;

  void resetParser() {
    state = 0;
    verb = 250;
    inSubneg = false;
  }

  // The byte to store (or -1), and the replies the byte calls for.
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

  static void answer(int verb, int option, std::vector<std::string>& replies) {
    constexpr int kWill = 251, kWont = 252, kDo = 253, kDont = 254;
    switch (option) {
      case 1:
        if (verb == kWill) replies.push_back(verbReply(kDo, 1));
        if (verb == kWont) replies.push_back(verbReply(kDont, 1));
        if (verb == kDo || verb == kDont) replies.push_back(verbReply(kWont, 1));
        break;
      case 3:
        if (verb == kWill) {
          replies.push_back(verbReply(kDo, 3));
          replies.push_back(verbReply(kWill, 3));
          replies.push_back(verbReply(kDo, 1));
        }
        if (verb == kWont) {
          replies.push_back(verbReply(kDont, 3));
          replies.push_back(verbReply(kWont, 3));
        }
        if (verb == kDo) replies.push_back(verbReply(kDo, 3));
        if (verb == kDont) replies.push_back(verbReply(kDont, 3));
        break;
      case 24:
        if (verb == kWill) replies.push_back(verbReply(kDont, 24));
        if (verb == kDo) replies.push_back(verbReply(kWill, 24));
        break;
      default:
        if (verb == kWill) replies.push_back(verbReply(kDont, option));
        if (verb == kDo) replies.push_back(verbReply(kWont, option));
        break;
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

// The result of a result line: from two characters before the colon, a decimal number as
// strtol reads it (saturated to the int range), or -1 when no digit follows at all.
int referenceParse(std::string_view text, size_t colon) {
  const size_t start = colon >= 2 ? colon - 2 : 0;
  if (start >= text.size()) return -1;
  if (text.find_first_of("0123456789", start) == std::string_view::npos) return -1;
  const std::string rest(text.substr(start));
  const long long value = std::strtoll(rest.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, -INT_MAX, INT_MAX));
}

struct Snapshot {
  int cursor;
  int total;
  int cameraReady;
  int firmwareQuit;
  int cmdResult;
  int warningCount;
  int warningLimitReached;
};

Snapshot snapshot(int total) {
  const camera::SessionState& s = gSession;
  return {static_cast<int>(s.rxCursor - s.rxBuffer), total, s.cameraReady.load(),
          s.firmwareQuit.load(), s.cmdResult.load(), s.warningCount.load(),
          s.warningLimitReached.load()};
}

struct Prediction {
  Signal signal = Signal::None;
  bool completes = false;     // cursor and total back to the start, NUL at the old cursor
  bool accountsWarnings = false;
  Snapshot after{};
};

bool has(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

// Ready mode: the window runs from 500 stored bytes before the cursor to the first NUL.
Prediction predictReady(const Snapshot& before) {
  Prediction p;
  p.after = before;
  const int start = before.cursor > 500 ? before.cursor - 500 : 0;
  const char* begin = gSession.rxBuffer + start;
  const std::string_view window(begin, strnlen(begin, static_cast<size_t>(kRxBufferSize - start)));

  const auto resultLine = [&](std::string_view marker, int* result) {
    const size_t at = window.find(marker);
    if (at == std::string_view::npos) return false;
    const size_t colon = window.find(':', at + marker.size());
    if (colon == std::string_view::npos) return false;
    *result = referenceParse(window, colon);
    return true;
  };

  int result = 0;
  if (has(window, "~ #")) {
    p.signal = Signal::Shell;
    p.after.cmdResult = 0;
    p.after.cameraReady = 0;
  } else if (resultLine("Error", &result) || resultLine("Warning", &result)) {
    p.signal = Signal::App;
    p.after.cmdResult = result;
    p.after.cameraReady = 1;
  } else if (has(window, "OK>") || has(window, "ENG>") || has(window, "FACT>")) {
    p.signal = Signal::App;
    p.after.cmdResult = 0;
    p.after.cameraReady = 1;
  } else if (has(window, "SIGTERM")) {
    p.signal = Signal::App;
    p.after.cmdResult = 0;
    p.after.cameraReady = 0;
    p.after.firmwareQuit = 1;
  } else {
    return p;
  }
  p.completes = true;
  p.accountsWarnings = true;
  p.after.cursor = 0;
  p.after.total = 0;
  if (before.warningCount < telnet::kWarningLimit) {
    const std::string_view text(gSession.rxBuffer, static_cast<size_t>(before.cursor));
    p.after.warningCount = before.warningCount + static_cast<int>(naiveWarnings(text));
  } else {
    p.after.warningLimitReached = 1;
  }
  return p;
}

// Login mode: the raw chunk is searched.
Prediction predictLogin(const Snapshot& before, std::string_view chunk) {
  Prediction p;
  p.after = before;
  if (has(chunk, "login:")) {
    p.signal = Signal::Login;
  } else if (has(chunk, "Password:")) {
    p.signal = Signal::Password;
  } else if (has(chunk, "~ #")) {
    p.signal = Signal::Shell;
  } else if (has(chunk, "K>")) {
    p.signal = Signal::App;
    p.completes = true;
    p.after.cursor = 0;
    p.after.total = 0;
    p.after.cameraReady = 1;
    return p;
  } else {
    return p;
  }
  p.after.cameraReady = 0;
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

// Runs one recognition step and compares it with the model.
std::string recognizeAndCompare(const unsigned char* chunk, int length, int& total,
                                bool* completed) {
  const Snapshot before = snapshot(total);
  Prediction held;
  held.after = before;
  held.after.total = 0;  // nothing stored, nothing recognised
  const Prediction p =
      gSession.responseHeld ? held
      : before.cameraReady == 1
          ? predictReady(before)
          : predictLogin(before, std::string_view(reinterpret_cast<const char*>(chunk),
                                                  static_cast<size_t>(length)));
  const Signal signal = telnet::recognizeChunk(gSession, total);
  *completed = p.completes;
  const Snapshot after = snapshot(total);

  std::string mode = before.cameraReady == 1 ? "ready mode: " : "login mode: ";
  if (signal != p.signal) {
    return mode + "signal " + signalName(signal) + ", expected " + signalName(p.signal);
  }
  if (p.completes && gSession.rxBuffer[before.cursor] != '\0') {
    return mode + "completed text not terminated at the old cursor";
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
  };
  for (const auto& field : fields) {
    if (field.actual != field.expected) {
      return mode + field.name + " " + std::to_string(field.actual) + ", expected " +
             std::to_string(field.expected);
    }
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// The session record around rxBuffer: nothing but the buffer and its cursor may change.

bool allNull(const platform::Handle* handles, size_t count) {
  return std::all_of(handles, handles + count, [](platform::Handle h) { return h == nullptr; });
}

std::string checkBufferAndNeighbours() {
  const camera::SessionState& s = gSession;
  if (s.rxCursor < s.rxBuffer || s.rxCursor > s.rxBuffer + kLastIndex) {
    return "rxCursor outside rxBuffer";
  }
  if (s.rxBuffer[kLastIndex] != '\0') return "last byte of rxBuffer not 0";
  const size_t stored = static_cast<size_t>(s.rxCursor - s.rxBuffer);
  if (std::memchr(s.rxBuffer, 0, stored) != nullptr) return "NUL inside the stored text";
  if (std::memchr(s.rxCursor, 0, static_cast<size_t>(kRxBufferSize) - stored) == nullptr) {
    return "stored text not terminated";
  }
  const bool txLineKept = std::all_of(s.txLine, s.txLine + camera::kTxLineSize, [](char c) {
    return static_cast<unsigned char>(c) == kTxLinePattern;
  });
  if (!txLineKept) return "txLine (after rxBuffer) changed";
  if (!allNull(s.workerSet, 2) || !allNull(s.responseWaitSet, 4) ||
      !allNull(s.connectWaitSet, 6)) {
    return "handle sets (before rxBuffer) changed";
  }
  const platform::Handle handles[] = {s.ghLogin, s.ghPassword, s.ghSys,       s.ghApp,
                                      s.ghTx,    s.ghRx,       s.ghMutex,     s.ghTxThread,
                                      s.ghRxThread};
  if (!allNull(handles, sizeof handles / sizeof handles[0])) return "session handles changed";
  if (s.socketDx != nullptr || s.connectedSocket != nullptr || s.socketRx != nullptr ||
      s.socketTx != nullptr) {
    return "session objects changed";
  }
  if (s.linesHandedOver != 0 || s.linesSent != 0) return "line counters changed";
  return {};
}

// A fresh connection's state, as connect leaves it before the receive worker starts.
void freshSession(bool ready, ReferenceTelnet& model) {
  camera::SessionState& s = gSession;
  camera::clearRxBuffer();
  CProtocolRx::resetParser();
  model.resetParser();
  model.termTypeCounter = CProtocolRx::termTypeCounter();
  std::memset(s.txLine, kTxLinePattern, sizeof s.txLine);
  s.cameraReady.store(ready ? 1 : 0);
  s.firmwareQuit.store(0);
  s.cmdResult.store(0);
  s.warningCount.store(0);
  s.warningLimitReached.store(0);
}

// Puts the process-wide state back for whatever runs next in this process.
struct Restore {
  Restore() { CProtocolRx::setReplyTransport(&captureReply); }
  ~Restore() {
    CProtocolRx::setReplyTransport(nullptr);
    camera::clearRxBuffer();
    CProtocolRx::resetParser();
    std::memset(gSession.txLine, 0, sizeof gSession.txLine);
    gSession.cameraReady.store(0);
    gSession.firmwareQuit.store(0);
    gSession.warningCount.store(0);
    gSession.warningLimitReached.store(0);
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
};

std::string at(size_t offset, const std::string& what) {
  return "at input byte " + std::to_string(offset) + ": " + what;
}

}  // namespace

std::string runTelnetStream(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 5;
  if (size < kHeader) return {};
  const Restore restore;
  const bool startReady = (data[0] & 1) != 0;
  const bool collectAtOnce = (data[0] & 2) != 0;
  size_t lengths[4];
  for (size_t i = 0; i < 4; ++i) lengths[i] = static_cast<size_t>(data[1 + i]) + 1;

  ReferenceTelnet model;
  freshSession(startReady, model);
  std::string expectedStored;  // what rxBuffer holds from its start up to the cursor
  std::string completedText;   // the response held since its completion, if any
  bool held = false;
  int total = 0;
  size_t pos = kHeader;
  for (size_t k = 0; pos < size; ++k) {
    const size_t n = std::min(lengths[k % 4], size - pos);
    // Exactly the received bytes, so that a read past them is caught.
    const std::unique_ptr<unsigned char[]> chunk(new unsigned char[n]);
    std::memcpy(chunk.get(), data + pos, n);
    const size_t chunkStart = pos;
    pos += n;

    // The receive worker's budget: past it the worker ends, and the next connect starts
    // from a fresh state.
    total += static_cast<int>(n);
    if (total > CSocketRx::kReceiveBudget) {
      freshSession(startReady, model);
      expectedStored.clear();
      held = false;
      total = 0;
      continue;
    }

    capturedReplies().clear();
    std::vector<std::string> expectedReplies;
    for (size_t i = 0; i < n; ++i) {
      CProtocolRx::processByte(nullptr, chunk[i]);
      const int stored = model.feed(chunk[i], expectedReplies);
      if (stored >= 0 && !held && expectedStored.size() < static_cast<size_t>(kLastIndex)) {
        expectedStored += static_cast<char>(stored);
      }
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
    if (CProtocolRx::negotiationState() != model.state) {
      return at(chunkStart, "parse state " + std::to_string(CProtocolRx::negotiationState()) +
                                ", expected " + std::to_string(model.state));
    }
    if ((CProtocolRx::byteSink() == &CProtocolRx::storeByte) == model.inSubneg) {
      return at(chunkStart, model.inSubneg ? "data stored inside a sub-negotiation"
                                           : "data not stored after the sub-negotiation");
    }
    const size_t cursor = static_cast<size_t>(gSession.rxCursor - gSession.rxBuffer);
    if (cursor != expectedStored.size() ||
        std::memcmp(gSession.rxBuffer, expectedStored.data(), cursor) != 0) {
      return at(chunkStart, "stored text differs from the model (" + std::to_string(cursor) +
                                " bytes stored, " + std::to_string(expectedStored.size()) +
                                " expected)");
    }
    if (static_cast<int>(cursor) > total) {
      return at(chunkStart, "more bytes stored than received since the last prompt");
    }

    bool completed = false;
    if (std::string failure =
            recognizeAndCompare(chunk.get(), static_cast<int>(n), total, &completed);
        !failure.empty()) {
      return at(chunkStart, failure);
    }
    if (std::string failure = checkBufferAndNeighbours(); !failure.empty()) {
      return at(chunkStart, failure);
    }
    // A caller collects a completed response at once, or only after one more chunk came.
    const bool collectNow = held || (completed && collectAtOnce);
    if (completed) {
      completedText = expectedStored;
      expectedStored.clear();  // the next response starts over
      held = true;
    }
    if (gSession.responseHeld != held) return at(chunkStart, "response held flag differs");
    if (collectNow) {
      static char message[kRxBufferSize];
      camera::collectResponse(message);
      if (completedText != message) {
        return at(chunkStart, "collected text differs from the completed response");
      }
      held = false;
    }
  }
  return {};
}

std::string runRecognition(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 3;
  if (size < kHeader) return {};
  const Restore restore;
  const size_t wantedCursor = static_cast<size_t>(data[0] | (data[1] << 8));
  const int warningsBefore = 985 + data[2] % 30;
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
  std::vector<size_t> colons;
  for (size_t i = 0; i < length && colons.size() < 64; ++i) {
    if (text[i] == ':') colons.push_back(i);
  }
  for (const size_t extra : {size_t{0}, size_t{1}, length, length + 1, static_cast<size_t>(-1)}) {
    colons.push_back(extra);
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
  // NUL; an older, longer response may still stand beyond it.
  for (const int mode : {1, 0}) {
    ReferenceTelnet model;
    freshSession(mode == 1, model);
    const size_t copied = std::min(length, static_cast<size_t>(kLastIndex));
    std::memcpy(gSession.rxBuffer, text.data(), copied);
    const void* nul = std::memchr(gSession.rxBuffer, 0, static_cast<size_t>(kRxBufferSize));
    const size_t firstNul = static_cast<size_t>(static_cast<const char*>(nul) - gSession.rxBuffer);
    gSession.rxCursor = gSession.rxBuffer + std::min(wantedCursor % kRxBufferSize, firstNul);
    gSession.warningCount.store(warningsBefore);
    gSession.cmdResult.store(12345);
    int total = static_cast<int>(gSession.rxCursor - gSession.rxBuffer) + 7;
    bool completed = false;
    if (std::string failure =
            recognizeAndCompare(reinterpret_cast<const unsigned char*>(owned.get()),
                                static_cast<int>(length), total, &completed);
        !failure.empty()) {
      return failure;
    }
    if (std::string failure = checkBufferAndNeighbours(); !failure.empty()) return failure;
  }
  return {};
}

}  // namespace fuzzharness
