#include "trace/bounded_sink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace trace {

bool BoundedSink::open(const char* setting, int64_t limitBytes,
                       std::shared_ptr<TraceWriter> previous) {
  std::shared_ptr<TraceWriter> before = close();
  if (before == nullptr) before = std::move(previous);
  if (setting == nullptr || setting[0] == '\0') return false;
  limit_ = limitBytes;
  written_ = 0;
  platform::Stream stream = nullptr;
  std::string file;
  if (std::strcmp(setting, "debug") == 0 && platform::hasDebugOutput()) {
    // The debugger channel: no stream.
  } else if (std::strcmp(setting, "stderr") == 0 || std::strcmp(setting, "debug") == 0) {
    // "debug" without a debugger channel is not a file in the current folder.
    stream = platform::streamStandardError();
    if (stream == nullptr) return false;
  } else {
    stream = platform::streamOpenAppend(setting, &written_);
    if (stream == nullptr) return false;
    try {
      file = setting;
    } catch (const std::bad_alloc&) {
      platform::streamClose(stream);
      return false;
    }
    // The writer before may not have written all it was given to this same file yet.
    if (file == lastFile_) written_ = std::max(written_, lastWritten_);
    if (written_ < 0 || written_ + kStopLineReserve > limit_) {
      platform::streamClose(stream);
      return false;
    }
  }
  writer_ = TraceWriter::start(stream, std::move(before));
  if (writer_ == nullptr) return false;
  file_ = std::move(file);
  accepting_ = true;
  return true;
}

bool BoundedSink::fits(size_t size) const {
  return written_ + static_cast<int64_t>(size) + kStopLineReserve <= limit_;
}

BoundedSink::Push BoundedSink::write(std::string_view first, std::string_view second) {
  if (!accepting_) return Push::Gone;
  const Push pushed = writer_->push(first, second);
  if (pushed == Push::Queued) {
    written_ += static_cast<int64_t>(first.size() + second.size());
  } else if (pushed == Push::Gone) {
    accepting_ = false;
  }
  return pushed;
}

void BoundedSink::stop(std::string_view lastLines) {
  if (!accepting_) return;
  written_ += static_cast<int64_t>(lastLines.size());
  writer_->finish(lastLines);
  accepting_ = false;
}

std::shared_ptr<TraceWriter> BoundedSink::close(std::string_view lastLines) {
  if (writer_ == nullptr) return nullptr;
  if (accepting_) written_ += static_cast<int64_t>(lastLines.size());
  writer_->finish(accepting_ ? lastLines : std::string_view{});
  accepting_ = false;
  lastFile_.swap(file_);
  file_.clear();
  lastWritten_ = written_;
  return std::move(writer_);
}

void BoundedSink::forgetInChild() {
  if (writer_ != nullptr) writer_->forgetInChild();
  writer_.reset();
  accepting_ = false;
}

}  // namespace trace
