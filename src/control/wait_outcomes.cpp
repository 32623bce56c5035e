#include "control/wait_outcomes.h"

namespace camera {

WaitKind classifyWait(int waitResult, int count, int* index) {
  if (waitResult >= platform::kWaitObject0 && waitResult < platform::kWaitObject0 + count) {
    if (index != nullptr) *index = waitResult - platform::kWaitObject0;
    return WaitKind::Signalled;
  }
  if (waitResult >= platform::kWaitAbandoned0 && waitResult < platform::kWaitAbandoned0 + count) {
    if (index != nullptr) *index = waitResult - platform::kWaitAbandoned0;
    return WaitKind::Abandoned;
  }
  if (waitResult == platform::kWaitTimeout) return WaitKind::TimedOut;
  if (waitResult == platform::kWaitFailed) return WaitKind::Failed;
  return WaitKind::Other;
}

int reportWaitFailure(char* message, WaitFamily family, int waitResult, int count, int lastError,
                      const WaitTexts& texts) {
  const bool mutex = family == WaitFamily::Mutex;
  switch (classifyWait(waitResult, count)) {
    case WaitKind::Abandoned: {
      const int code = mutex ? CAMERA_ERR_MUTEX_ABANDONED : CAMERA_ERR_WAIT_ABORT;
      writeError(message, code, texts.abandoned);
      return code;
    }
    case WaitKind::TimedOut: {
      const int code = mutex ? CAMERA_ERR_MUTEX_TIMEOUT : CAMERA_ERR_TIMEOUT;
      writeError(message, code, texts.timedOut);
      return code;
    }
    case WaitKind::Failed: {
      const int code = mutex ? CAMERA_ERR_MUTEX_FAILED : CAMERA_ERR_WAIT_FAILED;
      writeError(message, code, texts.failed, texts.failedDetail, lastError);
      return code;
    }
    case WaitKind::Signalled:
    case WaitKind::Other: break;
  }
  const int code = mutex ? CAMERA_ERR_MUTEX_UNKNOWN : CAMERA_ERR_WAIT_UNKNOWN;
  writeError(message, code, texts.other, Detail::WaitReturned, waitResult);
  return code;
}

bool observeWorkerEnd(platform::Handle thread, std::atomic<int>& exitCode, std::atomic<int>& ended,
                      int* lastError) {
  int code = 0;
  const bool read = platform::getThreadExitCode(thread, &code);
  *lastError = read ? 0 : platform::lastError();
  if (read) exitCode.store(code);
  ended.store(1);
  return read;
}

void reportWorkerEnd(char* message, int shownCode, bool codeRead, int exitCode, int lastError,
                     const char* textRead, const char* textNotRead) {
  if (codeRead) {
    writeError(message, shownCode, textRead, Detail::ThreadReturnCode, exitCode);
  } else {
    writeError(message, shownCode, textNotRead, Detail::ExitCodeRetrieve, lastError);
  }
}

// The outcomes of a worker's end are chosen at run time: its detail lines name no class, so
// that they may follow any.
static_assert(!outcome_rules::namesAClass(Detail::ThreadReturnCode) &&
                  !outcome_rules::namesAClass(Detail::ExitCodeRetrieve),
              "a worker's end names its outcome at run time; its detail lines must name no class");
void reportWorkerEnd(char* message, bool codeRead, int exitCode, int lastError, Outcome read,
                     Outcome notRead) {
  reportWorkerEnd(message, codeOf(codeRead ? read : notRead), codeRead, exitCode, lastError,
                  textOf(read), textOf(notRead));
}

}  // namespace camera
