// The one operating-system interface the library sees. Two backends implement it:
// posix/ (Linux) and win32/ (Windows). Semantics are those of the Win32 kernel objects,
// because the library's result codes are defined in terms of their wait outcomes.
#pragma once

#include <cstdint>

namespace platform {

// Values a wait returns.
inline constexpr int kWaitObject0 = 0;       // + index of the signalled object
inline constexpr int kWaitAbandoned0 = 128;  // + index of an abandoned mutex
inline constexpr int kWaitTimeout = 258;
inline constexpr int kWaitFailed = -1;
// Time limit meaning "wait without limit".
inline constexpr int kInfinite = -1;
inline constexpr int kMaxWaitObjects = 64;
// Last-error value reported by a creation that found an existing object.
inline constexpr int kErrorAlreadyExists = 183;
// Exit code reported for a thread that is still running.
inline constexpr int kStillActive = 259;

// A waitable kernel object: event, mutex or thread. nullptr means "none".
using Handle = void*;

// Auto-reset event, unnamed, created clear. nullptr on failure.
Handle createEvent();
bool setEvent(Handle event);
bool resetEvent(Handle event);

// Unnamed mutex, created unowned. Recursive for its owner. A mutex whose owner thread
// ends while holding it is "abandoned": the next wait that obtains it returns 128 + i.
Handle createMutex();
bool releaseMutex(Handle mutex);  // false unless the calling thread owns it
// Signals `event`, then releases `mutex` (owned by the caller). Where the backend can, both
// happen as one step, so that a thread woken by the event finds the mutex free at once.
bool setEventAndReleaseMutex(Handle event, Handle mutex);

// A thread started at once; its handle becomes signalled, and stays so, when it ends.
using ThreadProc = int (*)(void* arg);
Handle createThread(ThreadProc proc, void* arg);
// Exit code of an ended thread, kStillActive while it runs. false on failure.
bool getThreadExitCode(Handle thread, int* exitCode);
// Ends a thread at once with the given exit code. false where it failed or the platform
// cannot end a thread from outside (POSIX).
bool terminateThread(Handle thread, int exitCode);

// The same, outside the test seam: for the library's own helper threads (the trace's writer),
// which a test's injected failures are not meant for.
Handle createServiceThread(ThreadProc proc, void* arg);

// Names the calling thread, as debuggers and process listings show it.
void setCurrentThreadName(const char* name);

// Releases the handle. A running thread keeps running; its object goes when it ends.
bool closeHandle(Handle handle);

// Waits on one object, on any of `count` (the lowest signalled index wins), or on all of
// them at once (nothing is consumed unless all are signalled together). `timeoutMs` >= 0
// or kInfinite. Returns kWaitObject0 + i, kWaitAbandoned0 + i, kWaitTimeout or kWaitFailed.
int waitOne(Handle handle, int timeoutMs);
int waitAny(const Handle* handles, int count, int timeoutMs);
int waitAll(const Handle* handles, int count, int timeoutMs);
// waitOne with a limit in microseconds (>= 0), for a deadline finer than a millisecond: a
// limit of whole milliseconds taken when the wait starts ends up to a millisecond after a
// deadline set earlier. The time-out comes no earlier than the limit and, like sleepMs, as
// soon after it as the system wakes the thread (Linux: the thread's timer slack goes to
// 1 ns; Windows: a high-resolution timer where the system has one).
int waitOneMicros(Handle handle, int64_t timeoutUs);

// fork() in a POSIX host. The child has only the thread that forked: the library's
// process-wide locks are taken around fork() so that the child finds each of them free, and
// the child starts with no kernel objects (handles made before the fork are invalid in it).
// A value that changes in a child made by fork(): what was made under another value belongs
// to an ancestor process, whose threads and connections the child must leave alone. Always 0
// on Windows.
unsigned processGeneration();
// Registers the process-wide state of a layer above for fork(): `prepare` runs in the forking
// thread right before it (it takes the state's lock), `parent` and `child` right after it in
// each process (the child's makes the state usable with a single thread). Does nothing on
// Windows. False when the handlers could not be registered.
using ForkHandler = void (*)();
bool atFork(ForkHandler prepare, ForkHandler parent, ForkHandler child);

// Sleeps for `ms` milliseconds, returning no earlier and as little later as the platform allows.
void sleepMs(int ms);

// The calling thread's last-error value, set by the last failing call of this interface.
int lastError();
// Puts back a value read with lastError(), for work that must leave it as it found it.
void restoreLastError(int value);

// The process environment's variable `name` into `value` (NUL-terminated, `size` bytes):
// its length, or -1 when it is not set or does not fit. The process's own environment block,
// as the host sets it, not a copy kept by one runtime library. Leaves lastError() as it was.
int environmentVariable(const char* name, char* value, int size);
// True where the platform has a debugger output channel (Windows: OutputDebugString).
bool hasDebugOutput();
// Writes `text` to that channel; nothing where there is none. Leaves lastError() as it was.
void debugOutput(const char* text);

// An output stream the session trace writes to: a file (or FIFO) opened for appending, or
// standard error. nullptr means "none". Only one thread writes to a stream.
struct StreamObject;
using Stream = StreamObject*;
// Opens `path` for appending without ever waiting: a missing file is created for its owner
// alone (mode 0600 on POSIX; on Windows it takes its folder's access rules), a FIFO opens
// only while a reader has it open. `size` gets what a regular file already holds (0 for
// anything else). nullptr when it cannot be opened. Leaves lastError() and errno as they were.
Stream streamOpenAppend(const char* path, int64_t* size);
// The process's standard error; its flags stay as the host set them, and closing the stream
// leaves it open.
Stream streamStandardError();
// Writes up to `length` bytes, waiting at most `timeoutMs` for the destination to take any:
// the bytes written, 0 when it took none in time, -1 when it will never take any (a reader
// that went away). Never raises a signal in the process (SIGPIPE), whatever its disposition.
int streamWrite(Stream stream, const void* data, int length, int timeoutMs);
void streamClose(Stream stream);

// A handler run when the process ends normally (exit(), a return from main) while its other
// threads still run (atexit on POSIX); nothing on Windows, whose other threads are gone by
// the time a library's exit code runs.
void atExit(void (*handler)());

// Network stack start-up and clean-up (reference counted on Windows).
struct NetworkInfo {
  uint16_t version = 0;      // granted version: low byte major, high byte minor
  uint16_t highVersion = 0;  // highest version the stack supports
};
// Returns 0 on success, else the stack's error code.
int networkStartup(uint16_t requestedVersion, NetworkInfo* info);
// Returns 0 on success, else non-zero (then networkLastError() tells why).
int networkCleanup();
int networkLastError();

// IPv4 address record: family, port and address in network byte order.
struct Ipv4Address {
  uint16_t family = 0;   // 2 = IPv4
  uint16_t port = 0;     // network byte order
  uint32_t address = 0;  // network byte order
};
inline constexpr uint16_t kFamilyIpv4 = 2;
uint16_t hostToNetwork16(uint16_t value);

// A TCP stream socket. nullptr means "none".
struct SocketObject;
using Socket = SocketObject*;

Socket socketCreate();  // IPv4 stream socket; nullptr on failure
// Connects within timeoutMs (kInfinite: the stack's own limit). 0 or -1.
int socketConnect(Socket socket, const Ipv4Address& address, int timeoutMs);
// One send; bytes sent or -1. Never raises a signal on a closed connection.
int socketSend(Socket socket, const void* data, int length);
// One receive; bytes received, 0 when the peer closed, -1 on failure.
int socketRecv(Socket socket, void* buffer, int length);
// Makes a receive blocked in another thread return and later transfers fail; the socket
// stays allocated so that no other connection can take its place. 0 or -1.
int socketInterrupt(Socket socket);
// Closes the connection (once) and frees the socket. nullptr is ignored. A socket made
// before a fork() belongs to the parent as well: in the child, socketInterrupt makes its
// transfers fail without shutting the connection down, and socketClose closes only the
// child's descriptor.
void socketClose(Socket socket);

}  // namespace platform
