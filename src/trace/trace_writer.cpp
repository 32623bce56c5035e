#include "trace/trace_writer.h"

#include <chrono>
#include <climits>
#include <new>

namespace trace {
namespace {

int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::shared_ptr<TraceWriter> TraceWriter::start(platform::Stream stream,
                                                std::shared_ptr<TraceWriter> previous) {
  std::shared_ptr<TraceWriter> writer;
  try {
    writer = std::make_shared<TraceWriter>(stream, std::move(previous));
  } catch (const std::bad_alloc&) {
    platform::streamClose(stream);
    return nullptr;
  }
  auto* handed = new (std::nothrow) std::shared_ptr<TraceWriter>(writer);
  platform::Handle thread =
      handed == nullptr ? nullptr : platform::createServiceThread(&TraceWriter::run, handed);
  if (thread == nullptr) {
    delete handed;
    return nullptr;  // the writer closes the stream as it goes
  }
  // Nobody waits on the thread's handle: the writer says when it has ended, and after that
  // it touches nothing of the trace's.
  platform::closeHandle(thread);
  return writer;
}

TraceWriter::TraceWriter(platform::Stream stream, std::shared_ptr<TraceWriter> previous)
    : stream_(stream), previous_(std::move(previous)) {
  // Where this throws, start() closes the stream.
  queue_.reserve(kQueueBytes);
  writing_.reserve(kQueueBytes);
}

TraceWriter::~TraceWriter() { platform::streamClose(stream_); }

int TraceWriter::run(void* self) {
  auto* handed = static_cast<std::shared_ptr<TraceWriter>*>(self);
  const std::shared_ptr<TraceWriter> writer = std::move(*handed);
  delete handed;
  platform::setCurrentThreadName("camera-trace");
  writer->writeAll();
  return 0;
}

void TraceWriter::writeAll() {
  if (previous_ != nullptr) {
    previous_->waitEnded(kFlushLimitMs + 2 * kSliceMs);
    previous_.reset();
  }
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || finishing_; });
    if (queue_.empty()) break;
    writing_.swap(queue_);
    writingNow_ = true;
    lock.unlock();
    const Outcome outcome = writeOut(writing_);
    writing_.clear();
    lock.lock();
    writingNow_ = false;
    if (outcome == Outcome::Gone) gone_ = true;
    if (outcome != Outcome::Written) break;
    changed_.notify_all();
  }
  queue_.clear();
  platform::streamClose(stream_);
  stream_ = nullptr;
  ended_ = true;
  changed_.notify_all();
}

TraceWriter::Outcome TraceWriter::writeOut(const std::string& text) {
  if (stream_ == nullptr) {
    // The debugger channel takes one line at a time.
    size_t begin = 0;
    while (begin < text.size()) {
      size_t end = text.find('\n', begin);
      end = end == std::string::npos ? text.size() : end + 1;
      platform::debugOutput(text.substr(begin, end - begin).c_str());
      begin = end;
    }
    return Outcome::Written;
  }
  size_t offset = 0;
  while (offset < text.size()) {
    const size_t left = text.size() - offset;
    const int written = platform::streamWrite(
        stream_, text.data() + offset, left > INT_MAX ? INT_MAX : static_cast<int>(left), kSliceMs);
    if (written < 0) return Outcome::Gone;
    offset += static_cast<size_t>(written);
    // Also while a slow reader takes a few bytes at a time: once finished, the writer ends
    // within its flush limit, however much is left.
    if (offset < text.size() && pastGiveUp()) return Outcome::GaveUp;
  }
  return Outcome::Written;
}

bool TraceWriter::pastGiveUp() const { return nowMicros() >= giveUpAtMicros_.load(); }

TraceWriter::Push TraceWriter::push(std::string_view first, std::string_view second) {
  const std::lock_guard lock(lock_);
  if (gone_ || ended_ || finishing_) return Push::Gone;
  if (queue_.size() + first.size() + second.size() > kQueueBytes) return Push::Full;
  if (queue_.empty()) wake_.notify_one();
  queue_.append(first);
  queue_.append(second);
  return Push::Queued;
}

void TraceWriter::finish(std::string_view lastLines) {
  const std::lock_guard lock(lock_);
  if (finishing_) return;
  if (!ended_) queue_.append(lastLines);
  finishing_ = true;
  giveUpAtMicros_.store(nowMicros() + int64_t{kFlushLimitMs} * 1000);
  wake_.notify_one();
}

bool TraceWriter::waitEnded(int ms) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended_; });
}

void TraceWriter::waitDrained(int ms) {
  std::unique_lock lock(lock_);
  changed_.wait_for(lock, std::chrono::milliseconds(ms),
                    [this] { return ended_ || (queue_.empty() && !writingNow_); });
}

void TraceWriter::forgetInChild() {
  platform::streamClose(stream_);
  stream_ = nullptr;
  queue_.clear();
  ended_ = true;
  gone_ = true;
}

}  // namespace trace
