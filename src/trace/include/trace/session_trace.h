// The opt-in session trace: one line per event, for support. Off unless the environment
// variable CAMERA_CONTROL_TRACE names where it goes when connect opens it: a file path
// (opened for appending, created for its owner alone), "stderr", or "debug" (on Windows
// OutputDebugString, for DebugView; elsewhere standard error).
//
// Line: monotonic seconds with microseconds, the session (trace/trace_source.h: s0 the
// default session, s1, s2, ... the others, -- none), the thread (caller, tx, rx), one event:
//   1234.567890 s0 caller call _camera_connect ip="10.0.0.9" port=23 ... password=<hidden> ...
//   1234.568012 s0 rx     recv 6: IAC DO TTYPE IAC WILL ECHO
//   1234.569001 -- caller trace off
// Each event names the source it belongs to (nullptr: no session). The secrets and the
// received stream's state are the source's own: one session's password is masked in its
// lines, and what one session's stream holds back never shows in another's.
// The password never appears: arguments marked hidden are not printed, lines marked secret
// are not shown, and registered secrets are masked in the received and sent bytes (a line
// that hides one shows no byte count, which would tell its length).
// A file trace stops at its size limit with one last line that says so. A trace that cannot
// be opened stays off; no event changes the platform's last-error value or errno.
// No event waits for the destination: lines go to a bounded queue that a writer thread of the
// trace's own writes out. Lines that find it full are dropped and counted, and the next line
// that finds room again comes after one that says how many went. A destination that takes no
// more (a FIFO whose reader left) ends the trace, without a signal reaching the host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "trace/bounded_sink.h"
#include "trace/trace_source.h"

namespace trace {

inline constexpr const char* kVariable = "CAMERA_CONTROL_TRACE";
inline constexpr int64_t kDefaultLimitBytes = 10 * 1024 * 1024;

enum class Thread { Caller, Tx, Rx };

// One argument of a traced call.
struct Argument {
  enum class Kind { Text, Number, Pointer, Hidden };
  static Argument text(const char* name, const char* value) { return {name, Kind::Text, value, 0}; }
  static Argument number(const char* name, int64_t value) {
    return {name, Kind::Number, nullptr, value};
  }
  // Shown as name=set or name=null.
  static Argument pointer(const char* name, const void* value) {
    return {name, Kind::Pointer, static_cast<const char*>(value), 0};
  }
  // Shown as name=<hidden>: the value is never read.
  static Argument hidden(const char* name) { return {name, Kind::Hidden, nullptr, 0}; }

  const char* name;
  Kind kind;
  const char* textValue;
  int64_t numberValue;
};

// Code passed where an event has none.
inline constexpr int kNoCode = INT32_MIN;

// How long closing waits for the writer at most. A stalled destination makes the writer give
// up within its flush limit and a write in progress; the rest of the bound is for a loaded
// machine, where the writer thread may not run for a while: the trace is whole once the
// session's last call returns, as a reader of the file expects.
inline constexpr int kCloseWaitMs = 1000;

class SessionTrace {
 public:
  SessionTrace() = default;
  ~SessionTrace();
  SessionTrace(const SessionTrace&) = delete;
  SessionTrace& operator=(const SessionTrace&) = delete;

  // Opens the trace where `setting` says (a path, "stderr", "debug"); an earlier one is closed
  // first, the sources' secrets kept (a session left in place may still be receiving), and its
  // writer finishes before the new one writes. nullptr or "" leaves it off. False when it is off
  // afterwards. A file that already holds `limitBytes` is left alone. Never waits for the
  // destination: a FIFO nobody has open for reading leaves the trace off.
  bool open(const char* setting, int64_t limitBytes = kDefaultLimitBytes);
  // The same with the value of CAMERA_CONTROL_TRACE.
  bool openFromEnvironment(int64_t limitBytes = kDefaultLimitBytes);
  // Shows what is held back of the received stream of no session (masked), wipes its secrets
  // and ends the trace. Events after it write nothing. Waits at most kCloseWaitMs for the
  // writer to write what is queued.
  void close();
  // The same without the wait: the writer to wait for (nullptr: none), so that a caller can
  // wait outside locks of its own.
  std::shared_ptr<TraceWriter> closeWithoutWaiting();
  // Waits at most `ms` for the writer to have written what is queued so far.
  void flush(int ms);
  bool isOpen() const;

  // Registers a secret (the password) of `source` to be masked wherever it would appear in
  // that source's bytes.
  void addSecret(Source* source, const char* secret);
  // The connection `source` read has ended: shows what is held back of its received stream
  // (masked), wipes its secrets and starts its telnet parsing afresh.
  void clearSecrets(Source* source);

  // Microseconds on the monotonic clock, for the `started` arguments below.
  static int64_t now();

  // Events. Each writes one line, with the name of `source` (nullptr: of no session).
  void call(const Source* source, std::string_view function,
            std::initializer_list<Argument> arguments);
  void result(const Source* source, std::string_view function, int code, int64_t started);
  // A line given to the transmit worker; a secret one is shown as <hidden>.
  void handedOver(const Source* source, const char* line, bool secret);
  // Bytes that went out on the connection (`thread`: tx for lines, rx for telnet replies).
  void sent(const Source* source, Thread thread, const void* bytes, int length,
            bool secret = false);
  // Bytes received (receive worker): telnet decoded, secrets masked across chunks.
  void received(Source* source, const void* bytes, int length);
  // Bytes received on no session's connection (a stand-in receive path, as in a benchmark).
  void received(const void* bytes, int length) { received(nullptr, bytes, length); }
  // A prompt recognised, the event it signals and, for a completed response, its size and
  // result (textBytes < 0: none).
  void prompt(const Source* source, std::string_view prompt, std::string_view event,
              int textBytes = -1, int result = 0);
  // A wait on `count` objects: what was waited on, its time limit, its outcome (the
  // platform's wait value, with `names[i]` for object i when given) and how long it took.
  void wait(const Source* source, Thread thread, std::string_view what, int count, int timeoutMs,
            int outcome, int64_t started, std::initializer_list<const char*> names = {});
  // The pause before a line goes out (the camera needs it between a prompt and the next
  // line), by the thread that waited it out: how long it was meant to be and how long it
  // took since `started`.
  void pause(const Source* source, Thread thread, int ms, int64_t started);
  // One step of ending the session, with its code when it has one.
  void teardown(const Source* source, Thread thread, std::string_view step, int code = kNoCode);
  // Free text, for what no other event describes.
  void note(const Source* source, Thread thread, std::string_view text);

  // fork() handlers: before it, the trace's locks are taken (with a bounded wait for a line
  // being made), so that the child finds them free and the trace whole; after it they are
  // given back, and in the child the trace is off (its writer thread stayed in the parent).
  void beforeFork();
  void afterForkInParent();
  void afterForkInChild();

 private:
  const Source& of(const Source* source) const { return source != nullptr ? *source : none_; }
  Source& of(Source* source) { return source != nullptr ? *source : none_; }
  void begin(std::string& line, const Source& source, Thread thread, std::string_view event) const;
  void writeLocked(std::string& line);
  std::shared_ptr<TraceWriter> closeLocked();
  void dropReport(std::string& line) const;
  void clearSecretsLocked(Source& source);
  static void appendValue(std::string& line, const char* value);

  // Every event waits for its turn (Turn) at most kLockLimit: a turn only makes a line and
  // queues it. A holder that never lets go (a worker terminated inside an event) ends the
  // trace for good instead of blocking the other threads: `abandoned_`, after which nothing
  // more is written, so that no line can go out without the secrets it should mask. The
  // limit is far above any one line's making, also on a loaded machine.
  static constexpr std::chrono::milliseconds kLockLimit{500};
  class Turn {
   public:
    explicit Turn(const SessionTrace& trace);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const { return held_; }

   private:
    const SessionTrace& trace_;
    bool held_;
  };

  // The lock itself: a flag under a short-held mutex, waited for on a condition (a
  // std::timed_mutex would do, but the thread sanitizer does not see its timed lock).
  mutable std::mutex turnLock_;
  mutable std::condition_variable turnFreed_;
  mutable bool busy_ = false;
  mutable std::atomic<bool> abandoned_{false};
  BoundedSink sink_;
  // Lines the full queue did not take since the last one it did.
  int64_t dropped_ = 0;
  // The source of the trace's own lines and of events that name none.
  Source none_{Source::NoSession{}};
};

// The library's trace: process-wide, never destroyed (workers may write while static objects
// are destroyed at exit).
SessionTrace& sessionTrace();
// The library's trace while it is open, else nullptr. Read by every hook: one load and one
// branch when the trace is off.
extern std::atomic<SessionTrace*> gActive;
inline SessionTrace* active() { return gActive.load(std::memory_order_acquire); }
// Opens the library's trace from CAMERA_CONTROL_TRACE (an earlier one is closed first); off
// when it is not set. The sessions open and close it through joinSessionTrace and
// leaveSessionTrace (trace/trace_users.h).
void openSessionTrace();
// Closes the library's trace (SessionTrace::close).
void closeSessionTrace();

}  // namespace trace
