// Tracing is no failing call: the caller's last-error value and errno stay as they were.
#pragma once

#include <cerrno>

#include "platform/platform.h"

namespace trace {

class KeepErrors {
 public:
  KeepErrors() : lastError_(platform::lastError()), errno_(errno) {}
  ~KeepErrors() {
    errno = errno_;
    platform::restoreLastError(lastError_);
  }
  KeepErrors(const KeepErrors&) = delete;
  KeepErrors& operator=(const KeepErrors&) = delete;

 private:
  int lastError_;
  int errno_;
};

}  // namespace trace
