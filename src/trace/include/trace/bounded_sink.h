// Where the trace's lines go: a file or FIFO opened for appending, standard error, or the
// platform's debugger channel, through a writer of its own (TraceWriter), so that no event
// waits for the destination; bounded, so that a trace left on cannot fill a disk. Not locked:
// its owner serialises the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "trace/trace_writer.h"

namespace trace {

class BoundedSink {
 public:
  // Room kept free below the limit for the lines that say the trace stopped (and how many
  // lines the queue dropped before).
  static constexpr int64_t kStopLineReserve = 256;

  using Push = TraceWriter::Push;

  BoundedSink() = default;
  BoundedSink(const BoundedSink&) = delete;
  BoundedSink& operator=(const BoundedSink&) = delete;

  // "stderr", "debug" (the debugger channel where the platform has one, else standard error)
  // or a file path. A file counts what it already holds; one that is already full is not
  // opened. Never waits: a FIFO nobody reads is not opened. `previous` is the writer of the
  // sink open before, which the new one lets finish first. False when closed.
  bool open(const char* setting, int64_t limitBytes, std::shared_ptr<TraceWriter> previous);
  bool isOpen() const { return accepting_; }
  int64_t limit() const { return limit_; }

  // True when `size` more bytes leave room for the stop line.
  bool fits(size_t size) const;
  // Queues whole lines (each ending in '\n'): both, or neither when the queue is full; Gone
  // when the destination takes no more, after which the sink is closed.
  Push write(std::string_view first, std::string_view second);
  // Queues the last lines and closes.
  void stop(std::string_view lastLines);
  // Queues the last lines (when open) and closes; the writer, to wait for, or nullptr.
  std::shared_ptr<TraceWriter> close(std::string_view lastLines = {});
  // The writer, for the fork handlers; nullptr when there is none.
  TraceWriter* writer() const { return writer_.get(); }
  std::shared_ptr<TraceWriter> sharedWriter() const { return writer_; }
  // In a child after fork(): closed, without a line (the writer thread is the parent's).
  void forgetInChild();

 private:
  std::shared_ptr<TraceWriter> writer_;
  bool accepting_ = false;
  int64_t written_ = 0;
  int64_t limit_ = 0;
  // The file of the sink open before and what it was given, which its writer may still be
  // writing when the same file opens again.
  std::string file_;
  std::string lastFile_;
  int64_t lastWritten_ = 0;
};

}  // namespace trace
