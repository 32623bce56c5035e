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

// The texts a call site gives for the outcomes that are not a signalled object.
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

// Reads an ended worker's exit code into `exitCode` and marks it ended, whether or not the
// read succeeds. Returns true when the code was read; `lastError` gets the read's error.
bool observeWorkerEnd(platform::Handle thread, std::atomic<int>& exitCode, std::atomic<int>& ended,
                      int* lastError);

// Writes the message for an ended worker: "Thread return code" with the exit code when it
// was read, else "Thread Exit Code retrieve Error" with the last-error value.
void reportWorkerEnd(char* message, int shownCode, bool codeRead, int exitCode, int lastError,
                     const char* textRead, const char* textNotRead);

}  // namespace camera
