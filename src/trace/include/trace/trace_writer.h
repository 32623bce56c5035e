// The trace's writer: a thread of its own that takes the trace's lines from a bounded queue
// and writes them to the destination, so that no call and no worker ever waits for the
// destination. Shared by the trace and that thread; the last one to let go frees it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace trace {

class TraceWriter {
 public:
  // What the queue holds at most, allocated when the writer starts (twice: the queue and the
  // text being written).
  static constexpr size_t kQueueBytes = 128 * 1024;
  // How long the writer keeps at what is queued once it is finished, before it gives up.
  static constexpr int kFlushLimitMs = 100;
  // How long one write waits for the destination before the writer looks at its state again.
  static constexpr int kSliceMs = 20;

  enum class Push { Queued, Full, Gone };

  // Starts a writer to `stream`, or to the debugger channel when it is nullptr; it writes
  // nothing before `previous` (the writer of the trace opened before, maybe to the same file)
  // has ended or kFlushLimitMs more have passed. Owns the stream from here, also when it
  // fails (nullptr: no memory, or no thread).
  static std::shared_ptr<TraceWriter> start(platform::Stream stream,
                                            std::shared_ptr<TraceWriter> previous);

  TraceWriter(platform::Stream stream, std::shared_ptr<TraceWriter> previous);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Queues `first` and `second` together, or neither when the queue has no room for both.
  // Gone once the destination takes no more (its reader left): the writer has ended.
  Push push(std::string_view first, std::string_view second = {});
  // Queues the last lines (the trace's off or stop line) past the bound: they are few bytes.
  // Then nothing more is queued; the writer writes what is queued within kFlushLimitMs, ends
  // and closes the destination.
  void finish(std::string_view lastLines);
  // Waits at most `ms` for the writer to end. True when it has.
  bool waitEnded(int ms);
  // Waits at most `ms` for the writer to have written what is queued (at process exit).
  void waitDrained(int ms);

  // Around fork(): the queue's lock is held across it, so that the child finds it free and
  // the queue whole. The child has no writer thread: it drops the destination (its copy of
  // the descriptor) and the writer counts as ended there.
  void lockForFork() { lock_.lock(); }
  void unlockAfterFork() { lock_.unlock(); }
  void forgetInChild();

 private:
  enum class Outcome { Written, Gone, GaveUp };
  static int run(void* self);
  void writeAll();
  Outcome writeOut(const std::string& text);
  bool pastGiveUp() const;

  std::mutex lock_;
  std::condition_variable wake_;     // the writer: lines queued, or finished
  std::condition_variable changed_;  // waiters: the queue written, or the writer ended
  std::string queue_;
  std::string writing_;  // the writer's own: what it took from the queue
  bool writingNow_ = false;
  bool finishing_ = false;
  bool ended_ = false;
  bool gone_ = false;
  std::atomic<int64_t> giveUpAtMicros_{INT64_MAX};
  platform::Stream stream_;
  std::shared_ptr<TraceWriter> previous_;
};

}  // namespace trace
