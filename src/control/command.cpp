// One command line to app_main and its response.
#include <cstring>
#include <string_view>

#include "control/line_text.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/response.h"
#include "control/session.h"
#include "control/teardown.h"
#include "control/wait_outcomes.h"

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

// Collects a completed response and returns the camera's result for it.
int collect(Session& session, const char* command, char* message, int timeout) {
  if (const int code = lockSession(session, timeout, message, kSessionMutexWait); code != 0) {
    return code;
  }
  const SessionState& s = session.state;
  Notices notices;
  notices.bytesNotStored = collectResponse(session, message);
  notices.warningLimit = s.warningLimitReached.load() == 1;
  const bool quitted = s.firmwareQuit.load() == 1;  // the response announced SIGTERM
  if (quitted) notices.quitCommand = command;
  appendNotices(message, notices);
  const int result = s.cmdResult.load();
  unlockSession(session);
  return quitted ? teardown(session, 0, timeout, message) : result;
}

// The outcome of a wait on responseWaitSet that did not end with a completed response.
int waitEnded(Session& session, int result, int lastError, char* message, int timeout,
              Outcome timedOut) {
  const ResponseWaitEnd phase = {
      kRxEnd, Outcome::FirmwareTerminated, timedOut, timeout, false, nullptr,
  };
  return responseWaitEnded(session, result, lastError, message, phase);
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

  pauseBeforeLine(session);
  char line[kTxLineSize] = {};
  std::strncpy(line, command, kMaxLineLength);
  line[std::strlen(line)] = '\r';
  const HandOver handOver = handOverLine(session, line, timeout, message, kSessionMutexWait);
  switch (handOver.outcome) {
    case HandOver::Outcome::LockFailed: return handOver.code;
    case HandOver::Outcome::WaitEnded:
      return waitEnded(session, handOver.waitResult, handOver.lastError, message, timeout,
                       Outcome::PreviousCommandUnfinished);
    case HandOver::Outcome::Sent: break;
  }
  // Marked only once the line is handed over: a quit line that was refused ended nothing.
  // The mark as it stood at the handover decides, not as it stands now: this line's own
  // answer may already have announced SIGTERM, and that answer is collected below.
  const bool quit = isQuit(command);
  if (quit) s.firmwareQuit.store(1);

  if (quit || handOver.quitAnnounced) {
    // No answer is awaited, but the line must have gone out before the connection closes.
    if (waitLineSent(session, handOver.line, timeout) == LineStatus::NotSent) {
      // The transmit worker ended first: the connection is gone.
      return waitEnded(session, signalledAt(ResponseWait::TxThread), 0, message, timeout,
                       Outcome::CameraDidNotAnswer);
    }
    Notices notices;
    notices.quitCommand = command;
    appendNotices(message, notices);
    return teardown(session, 0, timeout, message);
  }

  int lastError = 0;
  const int result = waitForResponse(session, timeout, "responseWaitSet", lastError);
  if (result == signalledAt(ResponseWait::App)) return collect(session, command, message, timeout);
  return waitEnded(session, result, lastError, message, timeout, Outcome::CameraDidNotAnswer);
}

}  // namespace camera
