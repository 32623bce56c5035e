// The catalogue: every text the library writes into a caller's buffer, each written once, in
// tables keyed by an enum, row i the row of its key i.
//
// - kOutcomes, keyed by Outcome: what happened, with the result code its message is shown with
//   and the text of its first line, "Error <code>: <text>\n" (kErrorFrame). Call sites name an
//   Outcome; the code and the text come from its row only, so that a text cannot be written
//   with another code than its own.
// - kDetails, keyed by Detail: the line that may follow the first, showing one number.
// - kNotices, keyed by Notice: the lines appended after the camera's response.
// - kNotes, keyed by Note: the lines appended after a message that is already written.
//
// An outcome's text begins with the class name of its code in the public header's
// CAMERA_RESULT_CODES and ';' ("ORVEL_MUTEX_TIMEOUT; ..." for CAMERA_ERR_MUTEX_TIMEOUT). The few
// texts that do not follow the rule say so in their row: ClassOf{...} names the code whose class
// begins the text, kNoClass a text that begins with no class name at all (its class is in the
// detail line, or nowhere). A detail line names no class, or says in its row the code whose
// class it names.
//
// The tables are checked when they are compiled: a table whose rows are not its enum's, in its
// order, a text that begins with another class than its row says, a second outcome with the same
// code and text or a second line with the same text, a line that does not end with a newline, a
// notice that does not begin with "Info: ", and a format whose conversions are not the arguments
// it is rendered with (a detail line's one int, a notice's, checked in messages.cpp), do not
// compile.
#pragma once

#include <cstddef>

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

// The line after "Error <code>: <text>\n", with the number it shows.
enum class Detail {
  None,                  // nothing more
  Port,                  // the only accepted port
  MaxLength,             // the length a string must stay below
  TimeoutMin,            // the smallest accepted time limit
  TimeoutMinOrInfinite,  // the same, naming INFINITE as the alternative
  WsaStartup,            // the network stack start-up result
  LastError,             // the last-error value of a failed creation
  ExitCodeRetrieve,      // the last-error value of a failed exit-code read
  ThreadReturnCode,      // a worker's exit code
  SystemErrorCode,       // the last-error value right after a failed wait
  WaitReturned,          // a wait's unexpected return value
  Count
};

// The lines appended after the camera's response, in the order they are written.
enum class Notice {
  ResponseCut,    // how many bytes of the response are not shown
  WarningLimit,   // the camera's warning count reached its limit
  QuitAtCommand,  // app_main quit at the command it names
  Count
};

// The lines appended after a message that is already written: a worker the teardown could not
// end.
enum class Note { TransmitterNotEnded, ReceiverNotEnded, Count };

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

constexpr bool endsWithNewline(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length > 0 && text[length - 1] == '\n';
}

// True when the conversions of the printf format `format` are, in order, `letters` ("d" one
// int, "s" one string, "" none). Every '%' begins one, so a format has no "%%".
constexpr bool conversionsAre(const char* format, const char* letters) {
  for (; *format != '\0'; ++format) {
    if (*format != '%') continue;
    ++format;
    if (*format == '\0' || *format != *letters) return false;
    ++letters;
  }
  return *letters == '\0';
}

// Row i of `rows` is the row of key i, and every key up to Key::Count has one.
template <typename Row, std::size_t N, typename Key>
constexpr bool rowsInOrder(const Row (&rows)[N], Key Row::*key) {
  if (N != static_cast<std::size_t>(Key::Count)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].*key != static_cast<Key>(i)) return false;
  }
  return true;
}

// No two rows of `rows` have the same text.
template <typename Row, std::size_t N>
constexpr bool distinctTexts(const Row (&rows)[N], const char* Row::*text) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (sameText(rows[i].*text, rows[j].*text)) return false;
    }
  }
  return true;
}

// Called only by a row or a pair that breaks the rules, which then does not compile: its name is
// what the compiler reports.
inline void outcomeTextDoesNotBeginWithTheClassOfItsCode() {}
inline void outcomeCodeIsNotAPublicFailureCode() {}
inline void detailLineDoesNotBeginAsItsRowSays() {}
inline void detailLineDoesNotEndWithANewline() {}
inline void detailLineDoesNotShowOneInt() {}
inline void detailNoneIsNotEmpty() {}
inline void detailLineNamesTheClassOfAnotherCode() {}
inline void noticeDoesNotBeginWithInfo() {}
inline void noticeDoesNotEndWithANewline() {}
inline void noteDoesNotEndWithANewline() {}

}  // namespace outcome_rules

// One outcome. Made only while compiling, and checked then.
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

// The first line of a failure message: the outcome's code and text.
inline constexpr char kErrorFrame[] = "Error %d: %s\n";

// One detail line. Made only while compiling, and checked then.
struct DetailRow {
  Detail detail;
  ClassOf textClass;  // the code whose class name begins the line; kNoClass for none
  const char* text;   // a printf format: the line, "%d" the number it shows; empty for None

  // A line that names no class.
  consteval DetailRow(Detail detail, const char* text) : DetailRow(detail, kNoClass, text) {}
  // A line that begins as `textClass` says.
  consteval DetailRow(Detail detail, ClassOf textClass, const char* text)
      : detail(detail), textClass(textClass), text(text) {
    if (detail == Detail::None) {
      if (text[0] != '\0') outcome_rules::detailNoneIsNotEmpty();
      return;
    }
    if (!outcome_rules::beginsWithClass(text, textClass)) {
      outcome_rules::detailLineDoesNotBeginAsItsRowSays();
    }
    if (!outcome_rules::endsWithNewline(text)) outcome_rules::detailLineDoesNotEndWithANewline();
    // writeError renders the line with one int.
    if (!outcome_rules::conversionsAre(text, "d")) outcome_rules::detailLineDoesNotShowOneInt();
  }
};

// The detail lines, in the order of Detail.
inline constexpr DetailRow kDetails[] = {
    {Detail::None, ""},
    {Detail::Port, "Please use port %d\n"},
    {Detail::MaxLength, "Has to be a string shorter than %d\n"},
    // After InvalidTimeout's text, which names no class.
    {Detail::TimeoutMin, ClassOf{CAMERA_ERR_ARG_INVALID},
     "ORVEL_ERROR_ARG_INVALID; Please set a positive integer [millisecond] great or equal to "
     "%d.\n"},
    {Detail::TimeoutMinOrInfinite, ClassOf{CAMERA_ERR_ARG_INVALID},
     "ORVEL_ERROR_ARG_INVALID; Please set a positive integer [millisecond] great or equal to %d "
     "or use winbase.h defined constant \"INFINITE\".\n"},
    // After NetworkDidNotStart's text, which names no class.
    {Detail::WsaStartup, ClassOf{CAMERA_ERR_WSA},
     "ORVEL_ERROR_WSA_ERROR; Winsock dll failure, WSAStartup returned:%d\n"},
    {Detail::LastError, "GetLastError: %d\n"},
    {Detail::ExitCodeRetrieve, "Thread Exit Code retrieve Error: %d\n"},
    {Detail::ThreadReturnCode, "Thread return code: %d\n"},
    {Detail::SystemErrorCode, "System Error Code: %d\n"},
    {Detail::WaitReturned, "waitfunction returned: %d\n"},
};

// One notice. Made only while compiling, and checked then; its conversions are checked where
// appendNotices renders it, against the arguments it passes.
struct NoticeRow {
  Notice notice;
  const char* text;  // a printf format: the whole notice

  consteval NoticeRow(Notice notice, const char* text) : notice(notice), text(text) {
    if (!outcome_rules::beginsWith(text, "Info: ")) outcome_rules::noticeDoesNotBeginWithInfo();
    if (!outcome_rules::endsWithNewline(text)) outcome_rules::noticeDoesNotEndWithANewline();
  }
};

// The notices, in the order of Notice.
inline constexpr NoticeRow kNotices[] = {
    // The number of bytes not shown.
    {Notice::ResponseCut,
     "Info: Response longer than the message buffer; %d bytes of it are not shown.\n"},
    // It names the command that resets the count.
    {Notice::WarningLimit,
     "Info: User Attention Required: camera warning message count limit reached, please make "
     "sure the warning message is understood.Use command reset_warn to reset warning count or "
     "re-run your application will reset the warning count.\n"},
    // The command, as the caller gave it.
    {Notice::QuitAtCommand,
     "Info: Camera firmware quitted at command: %s \nCamera control dll will clean up sys "
     "resouces, please reconnect to the camera when it is up.\n"},
};

// One note, written as it is. Made only while compiling, and checked then.
struct NoteRow {
  Note note;
  const char* text;

  consteval NoteRow(Note note, const char* text) : note(note), text(text) {
    // The teardown may append both notes, one after the other.
    if (!outcome_rules::endsWithNewline(text)) outcome_rules::noteDoesNotEndWithANewline();
  }
};

// The notes, in the order of Note.
inline constexpr NoteRow kNotes[] = {
    {Note::TransmitterNotEnded, "Failed in terminating TxThread.\n"},
    {Note::ReceiverNotEnded, "Failed in terminating RxThread.\n"},
};

inline constexpr std::size_t kOutcomeCount = static_cast<std::size_t>(Outcome::Count);

namespace outcome_rules {

static_assert(rowsInOrder(kOutcomes, &OutcomeRow::outcome),
              "the rows of kOutcomes are not those of Outcome, in its order");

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

static_assert(rowsInOrder(kDetails, &DetailRow::detail),
              "the rows of kDetails are not those of Detail, in its order");
static_assert(distinctTexts(kDetails, &DetailRow::text), "two detail lines have the same text");
static_assert(rowsInOrder(kNotices, &NoticeRow::notice),
              "the rows of kNotices are not those of Notice, in its order");
static_assert(distinctTexts(kNotices, &NoticeRow::text), "two notices have the same text");
static_assert(rowsInOrder(kNotes, &NoteRow::note),
              "the rows of kNotes are not those of Note, in its order");
static_assert(distinctTexts(kNotes, &NoteRow::text), "two notes have the same text");

}  // namespace outcome_rules

constexpr const OutcomeRow& rowOf(Outcome outcome) {
  return kOutcomes[static_cast<std::size_t>(outcome)];
}
// The code an outcome's message is shown with.
constexpr int codeOf(Outcome outcome) { return rowOf(outcome).code; }
constexpr const char* textOf(Outcome outcome) { return rowOf(outcome).text; }

constexpr const DetailRow& rowOf(Detail detail) {
  return kDetails[static_cast<std::size_t>(detail)];
}
// The line's printf format.
constexpr const char* textOf(Detail detail) { return rowOf(detail).text; }

namespace outcome_rules {

// A detail line that names a class follows only an outcome of that code; one that names none
// follows any.
constexpr bool namesAClass(Detail detail) { return rowOf(detail).textClass.code != CAMERA_OK; }
constexpr bool detailGoesWith(Outcome outcome, Detail detail) {
  return !namesAClass(detail) || rowOf(detail).textClass.code == codeOf(outcome);
}

}  // namespace outcome_rules

// The notice's printf format.
constexpr const char* textOf(Notice notice) {
  return kNotices[static_cast<std::size_t>(notice)].text;
}
constexpr const char* textOf(Note note) { return kNotes[static_cast<std::size_t>(note)].text; }

}  // namespace camera
