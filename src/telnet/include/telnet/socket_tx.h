// The transmit worker: sends the outgoing line of its telnet::Context to the camera each
// time the context's transmit event is signalled.
#pragma once

#include <atomic>

#include "platform/platform.h"
#include "telnet/context.h"
#include "telnet/due_time_wait.h"

class CSocketTx {
 public:
  // WorkerState values.
  static constexpr int kRunning = 0, kDestroyed = 1, kStopRequested = 3, kNotStarted = -101;
  // Exit codes.
  static constexpr int kExitStopped = 5, kExitSendFailed = -10, kExitInvalid = -12;
  static constexpr int kLineSize = 256;

  // Binds the worker to its session: the connected socket, the outgoing line and the
  // transmit event of `context`.
  explicit CSocketTx(const telnet::Context& context);
  virtual ~CSocketTx();
  CSocketTx(const CSocketTx&) = delete;
  CSocketTx& operator=(const CSocketTx&) = delete;

  // Starts the thread and publishes its handle; on failure `state` becomes kNotStarted
  // and `*published` stays empty.
  void start(platform::Handle* published);
  // Asks the worker to end and wakes it.
  void requestStop();

  platform::Socket sock;
  platform::Handle thread = nullptr;
  std::atomic<int> state{kRunning};

 private:
  static int threadMain(void* self);
  int run();

  const telnet::Context context_;
  telnet::WakeLead wakeLead_;  // how early a pause's timed wait ends
};
