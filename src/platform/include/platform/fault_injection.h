// Test seam: lets a test make a chosen platform call fail or a wait return a chosen
// outcome, so that every row of the library's outcome tables can be exercised without a
// misbehaving operating system. Internal to the library, never exported.
#pragma once

namespace platform::faults {

enum class Op {
  CreateEvent,      // result 0: no handle; result 1: handle returned, lastError reported
  ResetEvent,       // the reset fails
  CreateMutex,      // no handle
  CreateThread,     // no handle
  Wait,             // waitOne/waitAny/waitAll/waitOneMicros return `result`
  GetExitCode,      // the read fails
  TerminateThread,  // the forced end fails
  NetworkStartup,   // networkStartup returns `result`
  NetworkVersion,   // networkStartup grants version `result`
  NetworkCleanup,   // networkCleanup returns `result`
  SocketCreate,     // no socket
  ShortSend,        // socketSend sends only its first `result` bytes (at least one)
};

struct Injection {
  int result = 0;
  int lastError = 0;
};

// Arms an injection for the (skip + 1)-th next call of `op` made on the calling thread,
// or on any thread when `anyThread` is set.
void inject(Op op, Injection injection, int skip = 0, bool anyThread = false);
// Disarms everything.
void clear();
// Backends: true and the injection when the current call of `op` is to be faked.
bool take(Op op, Injection* out);

}  // namespace platform::faults
