// How the outcome of a wait, or the end of a worker, becomes a result code and a message.
#pragma once

#include <atomic>

#include "control/messages.h"
#include "platform/platform.h"

namespace camera {

enum class WaitFamily { Event, Mutex };

enum class WaitKind { Signalled, Abandoned, TimedOut, Failed, Other };

// Classifies a wait result over `count` objects; `index` receives i of 0+i or 128+i.
WaitKind classifyWait(int waitResult, int count, int* index = nullptr);

// A wait set's positions are an enum class whose last member, Count, is the set's size
// (ConnectWait and ResponseWait in session.h).
template <typename Position>
constexpr int waitCount() {
  return static_cast<int>(Position::Count);
}
template <typename Position>
constexpr int waitIndex(Position position) {
  return static_cast<int>(position);
}
// The result a wait returns when the object at `position` is signalled.
template <typename Position>
constexpr int signalledAt(Position position) {
  return platform::kWaitObject0 + waitIndex(position);
}

// A wait result over one of the wait sets, read through the set's positions: what happened
// and, for a signalled or abandoned object, where.
template <typename Position>
struct WaitOutcome {
  WaitKind kind;
  Position at;  // Signalled and Abandoned only
};
template <typename Position>
WaitOutcome<Position> classifyWaitOn(int waitResult) {
  int index = 0;
  const WaitKind kind = classifyWait(waitResult, waitCount<Position>(), &index);
  return {kind, static_cast<Position>(index)};
}

// The texts for the outcomes of a wait that are not a signalled object (the library gives a
// list of outcomes, WaitFailureOutcomes below, which renders through this).
struct WaitTexts {
  const char* abandoned;
  const char* timedOut;
  const char* failed;
  const char* other;
  Detail failedDetail = Detail::SystemErrorCode;
};

// Writes the message for a wait that returned `waitResult` without success and returns its
// code: CAMERA_ERR_WAIT_ABORT..CAMERA_ERR_WAIT_UNKNOWN for event and thread waits,
// CAMERA_ERR_MUTEX_ABANDONED..CAMERA_ERR_MUTEX_UNKNOWN for waits on the session mutex.
int reportWaitFailure(char* message, WaitFamily family, int waitResult, int count, int lastError,
                      const WaitTexts& texts);

namespace outcome_rules {
// Called only by a list whose outcomes are not shown with its family's codes, which then does
// not compile.
inline void waitOutcomeCodeIsNotItsFamilys() {}
}  // namespace outcome_rules

// The outcomes of the catalogue a wait of the family reports when no object was signalled.
// Made only while compiling: each outcome must be shown with the code the family gives that
// kind of end (an abandoned event with CAMERA_ERR_WAIT_ABORT, a mutex time-out with
// CAMERA_ERR_MUTEX_TIMEOUT, ...), and a detail line that names a class must name the class of
// the outcome it follows, or the list does not compile.
template <WaitFamily Family>
struct WaitFailureOutcomes {
  Outcome abandoned;
  Outcome timedOut;
  Outcome failed;
  Outcome other;
  Detail failedDetail;

  consteval WaitFailureOutcomes(Outcome abandoned, Outcome timedOut, Outcome failed, Outcome other,
                                Detail failedDetail = Detail::SystemErrorCode)
      : abandoned(abandoned),
        timedOut(timedOut),
        failed(failed),
        other(other),
        failedDetail(failedDetail) {
    constexpr bool kMutex = Family == WaitFamily::Mutex;
    if (codeOf(abandoned) != (kMutex ? CAMERA_ERR_MUTEX_ABANDONED : CAMERA_ERR_WAIT_ABORT) ||
        codeOf(timedOut) != (kMutex ? CAMERA_ERR_MUTEX_TIMEOUT : CAMERA_ERR_TIMEOUT) ||
        codeOf(failed) != (kMutex ? CAMERA_ERR_MUTEX_FAILED : CAMERA_ERR_WAIT_FAILED) ||
        codeOf(other) != (kMutex ? CAMERA_ERR_MUTEX_UNKNOWN : CAMERA_ERR_WAIT_UNKNOWN)) {
      outcome_rules::waitOutcomeCodeIsNotItsFamilys();
    }
    // The detail lines that follow: the list's after a failed wait, the wait's result after any
    // other end.
    if (!outcome_rules::detailGoesWith(failed, failedDetail) ||
        !outcome_rules::detailGoesWith(other, Detail::WaitReturned)) {
      outcome_rules::detailLineNamesTheClassOfAnotherCode();
    }
  }
};
using MutexWaitOutcomes = WaitFailureOutcomes<WaitFamily::Mutex>;
using EventWaitOutcomes = WaitFailureOutcomes<WaitFamily::Event>;

// The same as the text form, with the outcomes of a list.
template <WaitFamily Family>
int reportWaitFailure(char* message, int waitResult, int count, int lastError,
                      const WaitFailureOutcomes<Family>& outcomes) {
  const WaitTexts texts = {textOf(outcomes.abandoned), textOf(outcomes.timedOut),
                           textOf(outcomes.failed), textOf(outcomes.other), outcomes.failedDetail};
  return reportWaitFailure(message, Family, waitResult, count, lastError, texts);
}

// The lists of the library's waits.
// The session mutex, taken by connect and by a command.
inline constexpr MutexWaitOutcomes kSessionMutexWait = {
    Outcome::MutexAbandoned, Outcome::MutexTimeoutAsEventTimeout, Outcome::MutexFailed,
    Outcome::MutexUndefined, Detail::None};
// The session mutex, taken by disconnect.
inline constexpr MutexWaitOutcomes kDisconnectMutexWait = {
    Outcome::MutexAbandoned, Outcome::MutexTimeout, Outcome::MutexFailed, Outcome::MutexUndefined};
// Both workers' end: the teardown, and disconnect after "exit".
inline constexpr EventWaitOutcomes kWorkersEndWait = {
    Outcome::WorkerHandleAbandoned, Outcome::WorkersDidNotEnd, Outcome::WorkerWaitFailed,
    Outcome::WaitUndefined};
// Disconnect: the shell prompt after "bye".
inline constexpr EventWaitOutcomes kShellPromptWait = {
    Outcome::RxThreadAbandoned, Outcome::NoShellPromptForcedClose,
    Outcome::MessagingFailedForcedClose, Outcome::WaitUndefinedForcedClose};
// Disconnect: the prompt for the line before "bye".
inline constexpr EventWaitOutcomes kPreviousPromptBeforeByeWait = {
    Outcome::EventAbandoned, Outcome::PreviousCommandUnfinishedForcedClose,
    Outcome::MessagingFailedForcedClose, Outcome::WaitUndefinedForcedClose};

// Reads an ended worker's exit code into `exitCode` and marks it ended, whether or not the
// read succeeds. Returns true when the code was read; `lastError` gets the read's error.
bool observeWorkerEnd(platform::Handle thread, std::atomic<int>& exitCode, std::atomic<int>& ended,
                      int* lastError);

// Writes the message for an ended worker: "Thread return code" with the exit code when it
// was read, else "Thread Exit Code retrieve Error" with the last-error value.
void reportWorkerEnd(char* message, int shownCode, bool codeRead, int exitCode, int lastError,
                     const char* textRead, const char* textNotRead);
// The same with outcomes of the catalogue: `read` when the code was read, else `notRead`,
// each shown with its own code.
void reportWorkerEnd(char* message, bool codeRead, int exitCode, int lastError, Outcome read,
                     Outcome notRead);

}  // namespace camera
