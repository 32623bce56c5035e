// The catalogue of outcomes: every message the library writes into a caller's buffer is one
// row here, keyed by what happened, with the result code it is shown with ("Error <code>: ")
// and its exact text. Call sites name an Outcome; the code and the text come from its row
// only, so that a text cannot be written with another code than its own.
//
// A text begins with the class name of its code in the public header's CAMERA_RESULT_CODES
// and ';' ("ORVEL_MUTEX_TIMEOUT; ..." for CAMERA_ERR_MUTEX_TIMEOUT). The rows are checked when
// they are compiled: a row whose text begins with another class, or a second row with the same
// code and text, does not compile. The few texts that do not follow the rule say so in their
// row: ClassOf{...} names the code whose class begins the text, kNoClass a text that begins
// with no class name at all (its class is in the detail line, or nowhere).
#pragma once

#include <cstddef>
#include <iterator>

#include "camera_control.h"

namespace camera {

enum class Outcome {
  // The call's turn and its road.
  CallInProgress,
  InternalFailure,
  NoSuchSessionHandle,
  SessionOfParentProcess,
  // Refused arguments and states, before anything is done.
  AlreadyConnected,
  InvalidAddress,
  InvalidPort,
  InvalidWsaStatusPointer,
  InvalidLogin,
  InvalidPassword,
  InvalidTimeout,
  InvalidCommand,
  CommandTooLong,
  NotConnected,
  NoSessionToDisconnect,
  ConnectionClosed,
  // Connect's set-up.
  NetworkDidNotStart,
  WrongNetworkVersion,
  ConnectionRecordNotCreated,
  ConnectionNotMade,
  ReceiverNotStarted,
  TransmitterNotStarted,
  LoginEventNotReset,
  LoginEventNotCreated,
  PasswordEventNotReset,
  PasswordEventNotCreated,
  SysEventNotReset,
  SysEventNotCreated,
  AppEventNotReset,
  AppEventNotCreated,
  TxEventNotReset,
  TxEventNotCreated,
  RxEventNotReset,
  RxEventNotCreated,
  MutexNotCreated,
  // The login dialogue and the start of app_main.
  LoginRefused,
  AppPromptOutOfTurn,
  AppDidNotStart,
  LoginEventAbandoned,
  PasswordEventAbandoned,
  SysEventAbandoned,
  EventAbandoned,
  TxThreadAbandoned,
  RxThreadAbandoned,
  // Waiting for app_main's answer.
  CameraDidNotAnswer,
  PreviousCommandUnfinished,
  MessagingFailed,
  WaitUndefined,
  AppEventAbandoned,
  FirmwareTerminated,
  AppQuitUnexpectedly,
  // The end of a worker.
  CameraClosedDuringConnect,
  CameraClosedDuringCommand,
  ReceiverReturned,
  ReceiverExitCodeUnread,
  TransmitterReturned,
  TransmitterExitCodeUnreadAtLogin,
  TransmitterExitCodeUnread,
  // The session mutex.
  MutexAbandoned,
  MutexTimeoutAsEventTimeout,
  MutexTimeout,
  MutexFailed,
  MutexUndefined,
  // Disconnect's polite road, and the end of the workers.
  PreviousCommandUnfinishedForcedClose,
  NoShellPromptForcedClose,
  MessagingFailedForcedClose,
  WaitUndefinedForcedClose,
  WorkerHandleAbandoned,
  WorkersDidNotEnd,
  WorkerWaitFailed,
  Count
};

// The code whose class name begins a text that is not its own code's.
struct ClassOf {
  int code;
};
// A text that begins with no class name.
inline constexpr ClassOf kNoClass{CAMERA_OK};

namespace outcome_rules {

// The public header's codes with their class names.
struct ResultClass {
  int code;
  const char* name;
};
#define CAMERA_RESULT_CLASS_ROW(code, name) ResultClass{code, name},
inline constexpr ResultClass kResultClasses[] = {CAMERA_RESULT_CODES(CAMERA_RESULT_CLASS_ROW)};
#undef CAMERA_RESULT_CLASS_ROW

// The codes of the public table are distinct: a code names one kind of outcome, and one
// class name.
constexpr bool distinctCodes() {
  for (const ResultClass& a : kResultClasses) {
    int same = 0;
    for (const ResultClass& b : kResultClasses) same += a.code == b.code ? 1 : 0;
    if (same != 1) return false;
  }
  return true;
}
static_assert(distinctCodes(), "two result codes share a number");

// The class name of a public code; null for a number that is none.
constexpr const char* classNameOf(int code) {
  for (const ResultClass& row : kResultClasses) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

constexpr bool beginsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

constexpr bool sameText(const char* a, const char* b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b) {
    if (*a != *b) return false;
  }
  return true;
}

// True when `text` begins as `textClass` says: with that code's class name and ';', or, for
// kNoClass, with no class name ("ORVEL_") at all.
constexpr bool beginsWithClass(const char* text, ClassOf textClass) {
  if (textClass.code == CAMERA_OK) return !beginsWith(text, "ORVEL_");
  const char* name = classNameOf(textClass.code);
  if (name == nullptr || !beginsWith(text, name)) return false;
  std::size_t length = 0;
  while (name[length] != '\0') ++length;
  return text[length] == ';';
}

// Called only by a row that breaks the rules, which then does not compile: its name is what
// the compiler reports.
inline void outcomeTextDoesNotBeginWithTheClassOfItsCode() {}
inline void outcomeCodeIsNotAPublicFailureCode() {}

}  // namespace outcome_rules

// One row of the catalogue. Made only while compiling, and checked then.
struct OutcomeRow {
  Outcome outcome;
  int code;          // shown as "Error <code>: "
  const char* text;  // exact, as written after it

  // A text that begins with its own code's class name.
  consteval OutcomeRow(Outcome outcome, int code, const char* text)
      : OutcomeRow(outcome, code, ClassOf{code}, text) {}
  // A text that begins as `textClass` says.
  consteval OutcomeRow(Outcome outcome, int code, ClassOf textClass, const char* text)
      : outcome(outcome), code(code), text(text) {
    if (code == CAMERA_OK || outcome_rules::classNameOf(code) == nullptr) {
      outcome_rules::outcomeCodeIsNotAPublicFailureCode();
    }
    if (!outcome_rules::beginsWithClass(text, textClass)) {
      outcome_rules::outcomeTextDoesNotBeginWithTheClassOfItsCode();
    }
  }
};

// The rows, in the order of Outcome.
inline constexpr OutcomeRow kOutcomes[] = {
    {Outcome::CallInProgress, CAMERA_ERR_ILLEGAL_CALL,
     "ORVEL_ERROR_ILLEGAL_CALL; Another camera call is in progress, please make one call at a "
     "time."},
    {Outcome::InternalFailure, CAMERA_ERR_GENERIC,
     "ORVEL_ERROR_GENERIC; Internal failure, please retry."},
    {Outcome::NoSuchSessionHandle, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Invalid Camera Session Handle."},
    {Outcome::SessionOfParentProcess, CAMERA_ERR_NOT_READY,
     "ORVEL_ERROR_CAMERA_NOT_RDY; The camera session belongs to the parent process; this process "
     "has none until it connects one of its own."},

    {Outcome::AlreadyConnected, CAMERA_ERR_ILLEGAL_CALL,
     "ORVEL_ERROR_ILLEGAL_CALL; Existing Camera Connection in session. NOP, please try to use the "
     "existing connection."},
    {Outcome::InvalidAddress, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Invalid Target IP Address."},
    {Outcome::InvalidPort, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned."},
    {Outcome::InvalidWsaStatusPointer, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Invalid WSAStatus Pointer."},
    {Outcome::InvalidLogin, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Invalid Login Entry."},
    {Outcome::InvalidPassword, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Invalid Password Entry."},
    // The class name is in the detail line that follows.
    {Outcome::InvalidTimeout, CAMERA_ERR_ARG_INVALID, kNoClass, "Invalid timeout value."},
    {Outcome::InvalidCommand, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Invalid Camera Command."},
    {Outcome::CommandTooLong, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Command line is too long."},
    {Outcome::NotConnected, CAMERA_ERR_NOT_READY,
     "ORVEL_ERROR_CAMERA_NOT_RDY; Camera Ready Flag is not set. \nPlease make sure "
     "_camera_connect(...) is called before using _camera_cmd(...) again."},
    {Outcome::NoSessionToDisconnect, CAMERA_ERR_NOT_READY,
     "ORVEL_ERROR_CAMERA_NOT_RDY; No camera session to disconnect."},
    // Shown as -301; the call returns CAMERA_ERR_NOT_READY (writeConnectionClosed).
    {Outcome::ConnectionClosed, CAMERA_ERR_THREAD_CON_CLOSED,
     "ORVEL_THREAD_CON_CLOSED; please make sure camera connection is not terminated, or simply "
     "reconnect the camera."},

    // The class name is in the detail line that follows.
    {Outcome::NetworkDidNotStart, CAMERA_ERR_WSA, kNoClass, "WSAStartup failure"},
    {Outcome::WrongNetworkVersion, CAMERA_ERR_WSA,
     "ORVEL_ERROR_WSA_ERROR; Wrong Winsock.dll, Winsock build error, should check .dll linking "
     "process"},
    {Outcome::ConnectionRecordNotCreated, CAMERA_ERR_SOCK_CREATE,
     "ORVEL_ERROR_SOCK_CREAT; SocketDx initialization failure. Winsock failure, please try to kill "
     "duplicate process."},
    {Outcome::ConnectionNotMade, CAMERA_ERR_SOCK_CONNECT,
     "ORVEL_ERROR_SOCK_CONNECT; Connection Attempt Failure; Please check Camera Power, and network "
     "settings."},
    {Outcome::ReceiverNotStarted, CAMERA_ERR_SOCK_CREATE,
     "ORVEL_ERROR_SOCK_CREAT; SocketRx init failure. System failure, please try to kill duplicate "
     "process."},
    {Outcome::TransmitterNotStarted, CAMERA_ERR_SOCK_CREATE,
     "ORVEL_ERROR_SOCK_CREAT; SocketTx init failure. System failure, please try to kill duplicate "
     "process."},
    {Outcome::LoginEventNotReset, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Login Event creation failure, reset failure."},
    {Outcome::LoginEventNotCreated, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Login Event creation failure."},
    {Outcome::PasswordEventNotReset, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Password Event creation failure, reset failure."},
    {Outcome::PasswordEventNotCreated, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Password Event creation failure."},
    {Outcome::SysEventNotReset, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure, reset failure."},
    {Outcome::SysEventNotCreated, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure."},
    {Outcome::AppEventNotReset, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; App Event creation failure, reset failure."},
    {Outcome::AppEventNotCreated, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; App Event creation failure."},
    {Outcome::TxEventNotReset, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Tx Event creation failure, reset failure."},
    {Outcome::TxEventNotCreated, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Tx Event creation failure."},
    {Outcome::RxEventNotReset, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Rx Event creation failure, reset failure."},
    {Outcome::RxEventNotCreated, CAMERA_ERR_EVENT_CREATE,
     "ORVEL_ERROR_EVENT_CREATE; Rx Event creation failure."},
    {Outcome::MutexNotCreated, CAMERA_ERR_MUTEX_CREATE,
     "ORVEL_MUTEX_CREATE; CreateMutex() failure."},

    // A login refused twice is a refused argument.
    {Outcome::LoginRefused, CAMERA_ERR_ARG_INVALID,
     "ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check login info."},
    {Outcome::AppPromptOutOfTurn, CAMERA_ERR_WAIT_SEQUENCE,
     "ORVEL_EVNT_WAIT_SEQ_ERR; Event(hApp) object signaled, please rerun your application."},
    {Outcome::AppDidNotStart, CAMERA_ERR_WAIT_SEQUENCE,
     "ORVEL_EVNT_WAIT_SEQ_ERR; Camera app_main fail to start, please make sure no other control "
     "session is running or Camera app_main is not already running."},
    {Outcome::LoginEventAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Event(Login) object abandoned, please retry."},
    {Outcome::PasswordEventAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Event(Password) object abandoned, please retry."},
    {Outcome::SysEventAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Event(System Prompt) object abandoned, please retry."},
    {Outcome::EventAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Event object abandoned, please retry."},
    {Outcome::TxThreadAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Thread(Tx) object abandoned, please retry."},
    {Outcome::RxThreadAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Thread(Rx) object abandoned, please retry."},

    {Outcome::CameraDidNotAnswer, CAMERA_ERR_TIMEOUT,
     "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer timeout value."},
    {Outcome::PreviousCommandUnfinished, CAMERA_ERR_TIMEOUT,
     "ORVEL_EVNT_TIMEOUT; Camera has not finished the previous command; please retry with longer "
     "timeout value."},
    {Outcome::MessagingFailed, CAMERA_ERR_WAIT_FAILED,
     "ORVEL_EVNT_WAIT_FAILED; Messaging failure, please retry."},
    {Outcome::WaitUndefined, CAMERA_ERR_WAIT_UNKNOWN,
     "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Please retry."},
    {Outcome::AppEventAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Event(hApp) object abandoned, please retry."},
    // The shell prompt came back instead of app_main's.
    {Outcome::FirmwareTerminated, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Camera Firmware terminated due to error, please reboot camera and "
     "retry."},
    {Outcome::AppQuitUnexpectedly, CAMERA_ERR_GENERIC,
     "ORVEL_ERROR_GENERIC; app_main quitted unepxected, please try reconnect."},

    {Outcome::CameraClosedDuringConnect, CAMERA_ERR_THREAD_CON_CLOSED,
     "ORVEL_THREAD_CON_CLOSED; connection closed by camera, please reconnect."},
    {Outcome::CameraClosedDuringCommand, CAMERA_ERR_THREAD_RETURNED,
     "ORVEL_THREAD_UNEXPECTED_RETURN; connection closed by camera, please reconnect."},
    {Outcome::ReceiverReturned, CAMERA_ERR_THREAD_RETURNED,
     "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, please retry."},
    {Outcome::ReceiverExitCodeUnread, CAMERA_ERR_THREAD_RETURNED,
     "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, Exit Code Failed to retrieve, please "
     "retry."},
    // Written without a class name.
    {Outcome::TransmitterReturned, CAMERA_ERR_THREAD_RETURNED, kNoClass,
     "Thread Tx returned, please retry."},
    {Outcome::TransmitterExitCodeUnreadAtLogin, CAMERA_ERR_THREAD_RETURNED,
     "ORVEL_THREAD_UNEXPECTED_RETURN; Thread Tx returned, Exit Code Failed to retrieve, please "
     "retry."},
    // The same words with no space after the class name: the wait for app_main's answer.
    {Outcome::TransmitterExitCodeUnread, CAMERA_ERR_THREAD_RETURNED,
     "ORVEL_THREAD_UNEXPECTED_RETURN;Thread Tx returned, Exit Code Failed to retrieve, please "
     "retry."},

    {Outcome::MutexAbandoned, CAMERA_ERR_MUTEX_ABANDONED,
     "ORVEL_MUTEX_WAIT_ABANDONED; ghMutex abandoned, please retry."},
    // Connect and command: the mutex code with the event time-out's class name.
    {Outcome::MutexTimeoutAsEventTimeout, CAMERA_ERR_MUTEX_TIMEOUT, ClassOf{CAMERA_ERR_TIMEOUT},
     "ORVEL_EVNT_TIMEOUT; ghMutex timeout; please retry with longer timeout value."},
    // Disconnect: the mutex code with its own class name.
    {Outcome::MutexTimeout, CAMERA_ERR_MUTEX_TIMEOUT,
     "ORVEL_MUTEX_TIMEOUT; ghMutex timeout; please retry with longer timeout value."},
    {Outcome::MutexFailed, CAMERA_ERR_MUTEX_FAILED,
     "ORVEL_MUTEX_WAIT_FAILED; Mutex failure, please retry."},
    {Outcome::MutexUndefined, CAMERA_ERR_MUTEX_UNKNOWN,
     "ORVEL_MUTEX_WAIT_UNKNOWN; Undefined Error. Please retry."},

    {Outcome::PreviousCommandUnfinishedForcedClose, CAMERA_ERR_TIMEOUT,
     "ORVEL_EVNT_TIMEOUT; Camera has not finished the previous command; Force closed connection."},
    {Outcome::NoShellPromptForcedClose, CAMERA_ERR_TIMEOUT,
     "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; Force closed connection."},
    {Outcome::MessagingFailedForcedClose, CAMERA_ERR_WAIT_FAILED,
     "ORVEL_EVNT_WAIT_FAILED; Messaging failure; Force closed connection."},
    {Outcome::WaitUndefinedForcedClose, CAMERA_ERR_WAIT_UNKNOWN,
     "ORVEL_EVNT_WAIT_UNKNOWN; Undefined Error. Force closed connection."},
    {Outcome::WorkerHandleAbandoned, CAMERA_ERR_WAIT_ABORT,
     "ORVEL_EVNT_WAIT_ABORT; Tx/Rx Thread handle object abandoned, please retry."},
    {Outcome::WorkersDidNotEnd, CAMERA_ERR_TIMEOUT,
     "ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force disconnected."},
    {Outcome::WorkerWaitFailed, CAMERA_ERR_WAIT_FAILED,
     "ORVEL_EVNT_WAIT_FAILED; Wait() Handle failure, please retry."},
};

inline constexpr std::size_t kOutcomeCount = static_cast<std::size_t>(Outcome::Count);

namespace outcome_rules {

// Row i is the row of Outcome i, and every outcome has one.
constexpr bool rowsInOrder() {
  if (std::size(kOutcomes) != kOutcomeCount) return false;
  for (std::size_t i = 0; i < kOutcomeCount; ++i) {
    if (kOutcomes[i].outcome != static_cast<Outcome>(i)) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "the rows of kOutcomes are not those of Outcome, in its order");

// Two outcomes that write the same message are one.
constexpr bool distinctMessages() {
  for (std::size_t i = 0; i < kOutcomeCount; ++i) {
    for (std::size_t j = i + 1; j < kOutcomeCount; ++j) {
      if (kOutcomes[i].code == kOutcomes[j].code && sameText(kOutcomes[i].text, kOutcomes[j].text))
        return false;
    }
  }
  return true;
}
static_assert(distinctMessages(), "two outcomes have the same code and text");

}  // namespace outcome_rules

constexpr const OutcomeRow& rowOf(Outcome outcome) {
  return kOutcomes[static_cast<std::size_t>(outcome)];
}
// The code an outcome's message is shown with.
constexpr int codeOf(Outcome outcome) { return rowOf(outcome).code; }
constexpr const char* textOf(Outcome outcome) { return rowOf(outcome).text; }

// Lines appended after a message that is already written.
enum class Note { TransmitterNotEnded, ReceiverNotEnded };
constexpr const char* textOf(Note note) {
  switch (note) {
    case Note::TransmitterNotEnded: return "Failed in terminating TxThread.\n";
    case Note::ReceiverNotEnded: return "Failed in terminating RxThread.\n";
  }
  return "";
}

}  // namespace camera
