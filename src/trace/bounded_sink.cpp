#include "trace/bounded_sink.h"

#include <cstring>

#include "platform/platform.h"

namespace trace {

bool BoundedSink::open(const char* setting, int64_t limitBytes) {
  close();
  if (setting == nullptr || setting[0] == '\0') return false;
  limit_ = limitBytes;
  written_ = 0;
  if (std::strcmp(setting, "stderr") == 0) {
    kind_ = Kind::Stderr;
  } else if (std::strcmp(setting, "debug") == 0 && platform::hasDebugOutput()) {
    kind_ = Kind::Debug;
  } else {
    file_ = std::fopen(setting, "ab");
    if (file_ == nullptr) return false;
    if (std::fseek(file_, 0, SEEK_END) == 0) written_ = std::ftell(file_);
    if (written_ < 0 || written_ + kStopLineReserve > limit_) {
      std::fclose(file_);
      file_ = nullptr;
      return false;
    }
    kind_ = Kind::File;
  }
  return true;
}

void BoundedSink::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  kind_ = Kind::None;
}

bool BoundedSink::fits(size_t size) const {
  return written_ + static_cast<int64_t>(size) + kStopLineReserve <= limit_;
}

void BoundedSink::write(const std::string& line) {
  switch (kind_) {
    case Kind::File:
      std::fwrite(line.data(), 1, line.size(), file_);
      std::fflush(file_);
      break;
    case Kind::Stderr:
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      break;
    case Kind::Debug: platform::debugOutput(line.c_str()); break;
    case Kind::None: return;
  }
  written_ += static_cast<int64_t>(line.size());
}

void BoundedSink::stop(const std::string& lastLine) {
  write(lastLine);
  close();
}

}  // namespace trace
