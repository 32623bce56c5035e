// Pieces shared by the calls that wait for the camera's answer.
#pragma once

#include "control/wait_outcomes.h"

namespace camera {

// Takes ghMutex for at most `timeout`. On failure writes the message from `texts`,
// returns its code (-221..-224) and leaves the mutex free, also when it was abandoned.
// Returns 0 once the mutex is held.
int lockSession(int timeout, char* message, const WaitTexts& texts);
void unlockSession();

// Copies all of rxBuffer into the caller's buffer, empties rxBuffer and releases the held
// response (ghMutex held).
void collectResponse(char* message);

// A response completed while nobody waited (a result line whose prompt came in a later
// chunk), or one whose caller gave up before collecting it, belongs to the line before:
// drops it so it cannot answer the next line. Takes ghMutex like lockSession.
int discardUncollectedResponse(int timeout, char* message, const WaitTexts& texts);

// Texts for the end of the receive worker, by the call that saw it.
struct RxEndTexts {
  const char* closedByCamera;  // exit code -301
  int closedShownCode;
  const char* otherCode;
  const char* notRead;
};
// Reads the receive worker's exit code, marks it ended and writes the message. -303.
int reportRxEnd(char* message, const RxEndTexts& texts);
// True when the transmit worker ended only because the receive worker stopped it: then the
// receive worker's end is the one to report, whichever handle a wait saw first.
bool transmitterFollowedReceiver();
// Reports the receive worker's end (as reportRxEnd) and records the transmit worker's.
int reportReceiverEnd(char* message, const RxEndTexts& texts);
// The same for the transmit worker.
int reportTxEnd(char* message, const char* textRead, const char* textNotRead);

}  // namespace camera
