// The transmit worker: sends txLine to the camera each time ghTx is signalled.
#pragma once

#include <atomic>

#include "platform/platform.h"

class CSocketTx {
 public:
  // WorkerState values.
  static constexpr int kRunning = 0, kDestroyed = 1, kStopRequested = 3, kNotStarted = -101;
  // Exit codes.
  static constexpr int kExitStopped = 5, kExitSendFailed = -10, kExitInvalid = -12;
  static constexpr int kLineSize = 256;

  explicit CSocketTx(platform::Socket socket);
  virtual ~CSocketTx();
  CSocketTx(const CSocketTx&) = delete;
  CSocketTx& operator=(const CSocketTx&) = delete;

  // Starts the thread and publishes its handle; on failure `state` becomes kNotStarted
  // and `*published` stays empty.
  void start(platform::Handle* published);

  platform::Socket sock;
  platform::Handle thread = nullptr;
  std::atomic<int> state{kRunning};

 private:
  static int threadMain(void* self);
  int run();
};
