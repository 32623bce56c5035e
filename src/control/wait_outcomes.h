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

// The texts a call site gives for the outcomes that are not a signalled object.
struct WaitTexts {
  const char* abandoned;
  const char* timedOut;
  const char* failed;
  const char* other;
  Detail failedDetail = Detail::SystemErrorCode;
};

// Writes the message for a wait that returned `waitResult` without success and returns its
// code: -201..-204 for event and thread waits, -221..-224 for waits on the session mutex.
int reportWaitFailure(char* message, WaitFamily family, int waitResult, int count, int lastError,
                      const WaitTexts& texts);

// Reads an ended worker's exit code into `exitCode` and marks it ended, whether or not the
// read succeeds. Returns true when the code was read; `lastError` gets the read's error.
bool observeWorkerEnd(platform::Handle thread, std::atomic<int>& exitCode,
                      std::atomic<int>& ended, int* lastError);

// Writes the message for an ended worker: "Thread return code" with the exit code when it
// was read, else "Thread Exit Code retrieve Error" with the last-error value.
void reportWorkerEnd(char* message, int shownCode, bool codeRead, int exitCode, int lastError,
                     const char* textRead, const char* textNotRead);

}  // namespace camera
