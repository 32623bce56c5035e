// One command line to app_main and its response.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>

#include "control/line_text.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/response.h"
#include "control/session.h"
#include "control/teardown.h"
#include "control/wait_outcomes.h"
#include "trace/session_trace.h"

namespace camera {
namespace {

constexpr RxEndOutcomes kRxEnd = {
    Outcome::CameraClosedDuringCommand,
    Outcome::ReceiverReturned,
    Outcome::ReceiverExitCodeUnread,
};

// The local command classes. Acquisition: a substring of "acq". Quit: exactly the texts
// that end app_main ("bye", "rc bye"); any other text, "y" answering a question or "c" for
// instance, is an ordinary command.
bool isAcquisition(std::string_view command) {
  return std::string_view("acq").find(command) != std::string_view::npos;
}
bool isQuit(std::string_view command) { return command == "bye" || command == "rc bye"; }
bool isWarningReset(std::string_view command) { return command == "reset_warn"; }

int teardown(Session& session, int code, int timeout, char* message) {
  return workerTeardown(session, code, timeout, false, nullptr, message);
}

int checkArguments(const char* command, char* message, int timeout) {
  if (command == nullptr || command[0] < 'a' || command[0] > 'z' ||
      (strnlen(command, kMaxLineLength + 1) <= static_cast<size_t>(kMaxLineLength) &&
       hasControlByte(command))) {
    return writeError(message, Outcome::InvalidCommand);
  }
  if (strnlen(command, kMaxLineLength + 1) > static_cast<size_t>(kMaxLineLength)) {
    return writeError(message, Outcome::CommandTooLong);
  }
  if (message == nullptr) return CAMERA_ERR_ARG_INVALID;
  std::memset(message, 0, kMessageSize);
  if (isAcquisition(command)) {
    if (timeout < kMinTimeoutMs && timeout != platform::kInfinite) {
      return writeError(message, {Outcome::InvalidTimeout, Detail::TimeoutMinOrInfinite},
                        kMinTimeoutMs);
    }
  } else if (timeout < kMinTimeoutMs) {
    return writeError(message, {Outcome::InvalidTimeout, Detail::TimeoutMin}, kMinTimeoutMs);
  }
  return 0;
}

// What is left of a limit of `timeout` ms that started at `from` (kInfinite stays so).
int limitLeft(int timeout, telnet::Clock::time_point from) {
  if (timeout == platform::kInfinite) return timeout;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                        from + std::chrono::milliseconds(timeout) - telnet::Clock::now())
                        .count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// A completed response, as collect found it.
struct Collected {
  enum class Kind { Answer, Early, EarlyQuit } kind = Kind::Answer;
  int code = 0;  // Answer: the call's result
};

// Collects a completed response and returns the camera's result for it. A response that
// completed before line `number` went out (the line still in its pause) answers an earlier
// one: it is dropped, as the hand-over drops what came before it, and the caller waits on;
// when it announced SIGTERM, the app has quit before the line went (EarlyQuit).
Collected collect(Session& session, const char* command, char* message, int timeout,
                  unsigned number) {
  if (const int code = lockSession(session, timeout, message, kSessionMutexWait); code != 0) {
    return {Collected::Kind::Answer, code};
  }
  SessionState& s = session.state;
  if (!lineTaken(session, number)) {
    clearRxBuffer(session);
    // That prompt settled nothing: the line, still in its pause, owes its own.
    s.promptOwed = true;
    const bool quitted = s.firmwareQuit.load() == 1;
    unlockSession(session);
    if (trace::SessionTrace* t = trace::active()) {
      t->note(&session.trace, trace::Thread::Caller,
              "response completed before the line went out: dropped");
    }
    return {quitted ? Collected::Kind::EarlyQuit : Collected::Kind::Early};
  }
  Notices notices;
  notices.bytesNotStored = collectResponse(session, message);
  notices.warningLimit = s.warningLimitReached.load() == 1;
  const bool quitted = s.firmwareQuit.load() == 1;  // the response announced SIGTERM
  if (quitted) notices.quitCommand = command;
  appendNotices(message, notices);
  const int result = s.cmdResult.load();
  unlockSession(session);
  return {Collected::Kind::Answer, quitted ? teardown(session, 0, timeout, message) : result};
}

// The outcome of a wait on responseWaitSet that did not end with a completed response.
int waitEnded(Session& session, int result, int lastError, char* message, int timeout,
              Outcome timedOut) {
  const ResponseWaitEnd phase = {
      kRxEnd, Outcome::FirmwareTerminated, timedOut, timeout, false, nullptr,
  };
  return responseWaitEnded(session, result, lastError, message, phase);
}

// Ends the session after a line that app_main does not answer (a quit line, or any line
// once the app announced it quit): the line must have gone out, within `sentWithin` ms,
// before the connection closes.
int endAfterQuit(Session& session, const char* command, char* message, int timeout, unsigned number,
                 int sentWithin) {
  if (waitLineSent(session, number, sentWithin) == LineStatus::NotSent) {
    // The transmit worker ended first: the connection is gone.
    return waitEnded(session, signalledAt(ResponseWait::TxThread), 0, message, timeout,
                     Outcome::CameraDidNotAnswer);
  }
  Notices notices;
  notices.quitCommand = command;
  appendNotices(message, notices);
  return teardown(session, 0, timeout, message);
}

}  // namespace

int cameraCommand(Session& session, const char* command, char* message, int timeout) {
  if (const int refused = checkArguments(command, message, timeout); refused != 0) return refused;
  SessionState& s = session.state;

  if (s.cameraReady.load() != 1) {
    writeError(message, Outcome::NotConnected);
    return sessionExists(session) ? teardown(session, CAMERA_ERR_NOT_READY, timeout, message)
                                  : CAMERA_ERR_NOT_READY;
  }
  // A connection the camera closed since the last call is found here, not by waiting.
  noticeEndedWorkers(session);
  if (s.txEnded.load() == 1 || s.rxEnded.load() == 1) return writeConnectionClosed(message);

  if (isWarningReset(command)) {
    if (const int code = lockSession(session, timeout, message, kSessionMutexWait); code != 0) {
      return code;
    }
    s.warningLimitReached.store(0);
    s.warningCount.store(0);
    unlockSession(session);
    return 0;
  }

  // The pause starts here; the line is handed over at once and the transmit worker sends it
  // when the pause is over.
  const LinePause pause = commandLinePause();
  char line[kTxLineSize] = {};
  std::strncpy(line, command, kMaxLineLength);
  line[std::strlen(line)] = '\r';
  const HandOver handOver = handOverLine(session, line, timeout, message, kSessionMutexWait, pause);
  switch (handOver.outcome) {
    case HandOver::Outcome::LockFailed: return handOver.code;
    case HandOver::Outcome::WaitEnded:
      return waitEnded(session, handOver.waitResult, handOver.lastError, message, timeout,
                       Outcome::PreviousCommandUnfinished);
    case HandOver::Outcome::Sent: break;
  }
  // The limit starts when the pause ends, or now when waiting for the previous prompt took
  // longer.
  const telnet::Clock::time_point limitFrom = std::max(telnet::Clock::now(), pause.due);
  // Marked only once the line is handed over: a quit line that was refused ended nothing.
  // The mark as it stood at the handover decides, not as it stands now: this line's own
  // answer may already have announced SIGTERM, and that answer is collected below.
  const bool quit = isQuit(command);
  if (quit) s.firmwareQuit.store(1);
  // No answer is awaited.
  if (quit || handOver.quitAnnounced) {
    return endAfterQuit(session, command, message, timeout, handOver.line,
                        limitLeft(timeout, limitFrom));
  }

  for (;;) {
    int lastError = 0;
    const int result =
        waitForResponse(session, limitLeft(timeout, limitFrom), "responseWaitSet", lastError);
    if (result != signalledAt(ResponseWait::App)) {
      // Ended during the pause (the shell prompt, a worker's end): the line still goes out
      // first, as it had before the wait began when the caller paused.
      waitLineSent(session, handOver.line, limitLeft(timeout, limitFrom));
      return waitEnded(session, result, lastError, message, timeout, Outcome::CameraDidNotAnswer);
    }
    const Collected collected = collect(session, command, message, timeout, handOver.line);
    switch (collected.kind) {
      case Collected::Kind::Answer: return collected.code;
      case Collected::Kind::EarlyQuit:
        return endAfterQuit(session, command, message, timeout, handOver.line,
                            limitLeft(timeout, limitFrom));
      case Collected::Kind::Early: break;  // this line's answer is still to come
    }
  }
}

}  // namespace camera
