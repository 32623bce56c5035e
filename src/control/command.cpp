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

const WaitTexts kMutexTexts = {
    "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry.",
    "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value.",
    "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry.",
    "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry.",
    Detail::None,
};

const RxEndTexts kRxEndTexts = {
    "ORVEL_THREAD_UNEXPECTED_RETURN; connection closed by camera, please reconnect.",
    CAMERA_ERR_THREAD_RETURNED,
    "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, please retry.",
    "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed to retrieve, please "
    "retry.",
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
    writeError(message, CAMERA_ERR_ARG_INVALID, "ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.");
    return CAMERA_ERR_ARG_INVALID;
  }
  if (strnlen(command, kMaxLineLength + 1) > static_cast<size_t>(kMaxLineLength)) {
    writeError(message, CAMERA_ERR_ARG_INVALID,
               "ORVEL_ERROR_ARG_INVALID; Command line is too long.");
    return CAMERA_ERR_ARG_INVALID;
  }
  if (message == nullptr) return CAMERA_ERR_ARG_INVALID;
  std::memset(message, 0, kMessageSize);
  if (isAcquisition(command)) {
    if (timeout < kMinTimeoutMs && timeout != platform::kInfinite) {
      writeError(message, CAMERA_ERR_ARG_INVALID, "Invalid timeout value.",
                 Detail::TimeoutMinOrInfinite, kMinTimeoutMs);
      return CAMERA_ERR_ARG_INVALID;
    }
  } else if (timeout < kMinTimeoutMs) {
    writeError(message, CAMERA_ERR_ARG_INVALID, "Invalid timeout value.", Detail::TimeoutMin,
               kMinTimeoutMs);
    return CAMERA_ERR_ARG_INVALID;
  }
  return 0;
}

// Collects a completed response and returns the camera's result for it.
int collect(Session& session, const char* command, char* message, int timeout) {
  if (const int code = lockSession(session, timeout, message, kMutexTexts); code != 0) {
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
              const char* timedOutText) {
  const ResponseWaitEnd phase = {
      kRxEndTexts,
      CAMERA_ERR_WAIT_ABORT,
      "ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to error, please reboot camera and "
      "retry.",
      timedOutText,
      timeout,
      false,
      nullptr,
  };
  return responseWaitEnded(session, result, lastError, message, phase);
}

constexpr const char* kTimedOut =
    "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer timeout value.";
constexpr const char* kPreviousUnfinished =
    "ORVEL_EVNT_TIMEOUT; Camera has not finished the previous command; please retry with longer "
    "timeout value.";

}  // namespace

int cameraCommand(Session& session, const char* command, char* message, int timeout) {
  if (const int refused = checkArguments(command, message, timeout); refused != 0) return refused;
  SessionState& s = session.state;

  if (s.cameraReady.load() != 1) {
    writeError(message, CAMERA_ERR_NOT_READY,
               "ORVEL_ERROR_CAMERA_NOT_RDY; Camera Ready Flag is not set. \nPlease make sure "
               "_camera_connect(...) is called before using _camera_cmd(...) again.");
    return sessionExists(session) ? teardown(session, CAMERA_ERR_NOT_READY, timeout, message)
                                  : CAMERA_ERR_NOT_READY;
  }
  // A connection the camera closed since the last call is found here, not by waiting.
  noticeEndedWorkers(session);
  if (s.txEnded.load() == 1 || s.rxEnded.load() == 1) return writeConnectionClosed(message);

  if (isWarningReset(command)) {
    if (const int code = lockSession(session, timeout, message, kMutexTexts); code != 0) {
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
  const HandOver handOver = handOverLine(session, line, timeout, message, kMutexTexts);
  switch (handOver.outcome) {
    case HandOver::Outcome::LockFailed: return handOver.code;
    case HandOver::Outcome::WaitEnded:
      return waitEnded(session, handOver.waitResult, handOver.lastError, message, timeout,
                       kPreviousUnfinished);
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
                       kTimedOut);
    }
    Notices notices;
    notices.quitCommand = command;
    appendNotices(message, notices);
    return teardown(session, 0, timeout, message);
  }

  int lastError = 0;
  const int result = waitForResponse(session, timeout, "responseWaitSet", lastError);
  if (result == signalledAt(ResponseWait::App)) return collect(session, command, message, timeout);
  return waitEnded(session, result, lastError, message, timeout, kTimedOut);
}

}  // namespace camera
