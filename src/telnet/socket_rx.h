// The receive worker: reads what the camera sends, runs it through the telnet processor
// into rxBuffer, recognises prompts and signals the event the waiting caller expects.
#pragma once

#include <atomic>

#include "platform/platform.h"
#include "telnet/protocol_rx.h"

class CSocketRx {
 public:
  // WorkerState values.
  static constexpr int kRunning = 0, kDestroyed = 2, kStopRequested = 4, kReceiveFailed = -9,
                       kNotStarted = -101;
  static constexpr int kChunkSize = 256;
  static constexpr int kReceiveBudget = 6400;

  // Exit codes.
  static constexpr int kExitStopped = 5, kExitFailed = -11, kExitClosedByPeer = -301,
                       kExitBudgetExceeded = -302, kExitMutexAbandoned = -221,
                       kExitMutexFailed = -223, kExitMutexUnknown = -224;

  // Binds the worker to the connected socket. The thread starts with start(), so that
  // connect can create both workers before either runs.
  explicit CSocketRx(platform::Socket socket);
  virtual ~CSocketRx();
  CSocketRx(const CSocketRx&) = delete;
  CSocketRx& operator=(const CSocketRx&) = delete;

  // Starts the thread and publishes its handle; on failure `state` becomes kNotStarted
  // and `*published` stays empty.
  void start(platform::Handle* published);

  platform::Socket sock;
  platform::Handle thread = nullptr;
  std::atomic<int> state{kRunning};
  CProtocolRx protocol;

 private:
  static int threadMain(void* self);
  int run();
  int finish(int exitCode);
};
