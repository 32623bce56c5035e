// Where the trace's lines go: a file opened for appending, standard error, or the platform's
// debugger channel; bounded, so that a trace left on cannot fill a disk. Not locked: its owner
// serialises the calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace trace {

class BoundedSink {
 public:
  // Room kept free below the limit for the line that says the trace stopped.
  static constexpr int64_t kStopLineReserve = 160;

  BoundedSink() = default;
  ~BoundedSink() { close(); }
  BoundedSink(const BoundedSink&) = delete;
  BoundedSink& operator=(const BoundedSink&) = delete;

  // "stderr", "debug" (where the platform has a debugger channel) or a file path. A file
  // counts what it already holds; one that is already full is not opened. False when closed.
  bool open(const char* setting, int64_t limitBytes);
  void close();
  bool isOpen() const { return kind_ != Kind::None; }
  int64_t limit() const { return limit_; }

  // True when `size` more bytes leave room for the stop line.
  bool fits(size_t size) const;
  // Writes one whole line (ending in '\n') and flushes it.
  void write(const std::string& line);
  // Writes the last line and closes.
  void stop(const std::string& lastLine);

 private:
  enum class Kind { None, File, Stderr, Debug };
  Kind kind_ = Kind::None;
  std::FILE* file_ = nullptr;
  int64_t written_ = 0;
  int64_t limit_ = 0;
};

}  // namespace trace
