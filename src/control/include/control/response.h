// Pieces shared by the calls that wait for the camera's answer.
#pragma once

#include "control/wait_outcomes.h"
#include "telnet/outgoing_line.h"

namespace camera {

struct Session;

// Takes ghMutex for at most `timeout`. On failure writes the message of the outcome from
// `outcomes`, returns its code (CAMERA_ERR_MUTEX_ABANDONED..CAMERA_ERR_MUTEX_UNKNOWN) and
// leaves the mutex free, also when it was abandoned.
// Returns 0 once the mutex is held.
int lockSession(Session& session, int timeout, char* message, const MutexWaitOutcomes& outcomes);
void unlockSession(Session& session);

// Copies all of rxBuffer into the caller's buffer, empties rxBuffer and releases the held
// response (ghMutex held). Returns how many bytes of the response did not fit.
int collectResponse(Session& session, char* message);

// Waits on responseWaitSet for at most `timeout`, traced as `what`. Returns the wait's
// result; `lastError` gets the last-error value read right after it.
int waitForResponse(Session& session, int timeout, const char* what, int& lastError);

// Hands a line for app_main (a command, or "bye") to the transmit worker, to go out once
// `pause` is over. The camera answers each line with a response and one prompt, and a line
// goes out only while a prompt is showing: while the previous line's prompt is still owed,
// this first waits for it, within `timeout` counted from the end of the pause. What arrived
// for earlier lines is dropped, so that it cannot answer this one.
struct HandOver {
  enum class Outcome { Sent, WaitEnded, LockFailed } outcome;
  int code = 0;        // LockFailed: the mutex outcome's code; its message is written
  int waitResult = 0;  // WaitEnded: the result of the wait on responseWaitSet (not its App)
  int lastError = 0;   // WaitEnded: the last-error value read right after that wait
  unsigned line = 0;   // Sent: the line's number, for waitLineSent
  // Sent: an earlier response had announced that the app quit (SIGTERM), as seen when the
  // line was handed over, before its own answer could come.
  bool quitAnnounced = false;
};
HandOver handOverLine(Session& session, const char* line, int timeout, char* message,
                      const MutexWaitOutcomes& mutexOutcomes, telnet::LinePause pause = {});

// Notices a worker that has ended since it was last looked at: reads its exit code and sets
// its ended flag, so that a call finds a dead connection before it uses it.
void noticeEndedWorkers(Session& session);

// The outcomes for the end of the receive worker, by the call that saw it.
struct RxEndOutcomes {
  Outcome closedByCamera;  // exit code CSocketRx::kExitClosedByPeer
  Outcome otherCode;
  Outcome notRead;
};
// Reads the receive worker's exit code, marks it ended and writes the message.
// CAMERA_ERR_THREAD_RETURNED.
int reportRxEnd(Session& session, char* message, const RxEndOutcomes& outcomes);
// True when the transmit worker ended only because the receive worker stopped it: then the
// receive worker's end is the one to report, whichever handle a wait saw first.
bool transmitterFollowedReceiver(Session& session);
// Reports the receive worker's end (as reportRxEnd) and records the transmit worker's.
int reportReceiverEnd(Session& session, char* message, const RxEndOutcomes& outcomes);
// The same for the transmit worker: `read` when its exit code was read, else `notRead`.
int reportTxEnd(Session& session, char* message, Outcome read, Outcome notRead);

// What a phase that waits on responseWaitSet (app_main's start at connect, a command) says
// where the wait shows it cannot go on, and how it ends the session then.
struct ResponseWaitEnd {
  const RxEndOutcomes& rxEnd;
  Outcome shell;  // ghSys signalled: the shell prompt came back instead of app_main's
  Outcome timedOut;
  int timeout;         // for the teardown
  bool reportNetwork;  // the teardown reports the network clean-up in wsaStatus (connect)
  int* wsaStatus;
};
// The code and message of a wait on responseWaitSet that did not end with a completed
// response (ghApp signalled is the caller's to collect, and is reported here as unknown).
int responseWaitEnded(Session& session, int result, int lastError, char* message,
                      const ResponseWaitEnd& phase);

}  // namespace camera
