// The receive worker: reads what the camera sends, runs it through the telnet processor
// into the receive state's rxBuffer, recognises prompts and signals the event the waiting
// caller expects. It works only on what its telnet::Context names.
#pragma once

#include <atomic>

#include "camera_control.h"
#include "platform/platform.h"
#include "telnet/context.h"
#include "telnet/protocol_rx.h"

class CSocketTx;

class CSocketRx {
 public:
  // WorkerState values.
  static constexpr int kRunning = 0, kDestroyed = 2, kStopRequested = 4, kReceiveFailed = -9,
                       kNotStarted = -101;
  static constexpr int kChunkSize = 256;
  static constexpr int kReceiveBudget = 6400;

  // Exit codes. The camera's closing the connection and the mutex failures end the worker
  // with the result code of that outcome.
  static constexpr int kExitStopped = 5, kExitFailed = -11, kExitBudgetExceeded = -302,
                       kExitClosedByPeer = CAMERA_ERR_THREAD_CON_CLOSED,
                       kExitMutexAbandoned = CAMERA_ERR_MUTEX_ABANDONED,
                       kExitMutexFailed = CAMERA_ERR_MUTEX_FAILED,
                       kExitMutexUnknown = CAMERA_ERR_MUTEX_UNKNOWN;

  // Binds the worker to its session: the connected socket, the receive state, the mutex
  // and the prompt events of `context`, and the transmit worker it stops when it ends (may
  // be null). The thread starts with start(), so that connect can create both workers
  // before either runs.
  CSocketRx(const telnet::Context& context, CSocketTx* transmitter);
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

  const telnet::Context context_;
  CSocketTx* const transmitter_;
};
