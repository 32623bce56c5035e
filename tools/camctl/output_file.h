// A file camctl writes that may hold camera texts: created (or narrowed) to mode 0600
// on POSIX, truncated, written as it goes.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace camctl {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Empty on success, else the reason.
  std::string open(const std::string& path);
  bool isOpen() const { return f_ != nullptr; }
  void write(const std::string& text);

 private:
  std::FILE* f_ = nullptr;
};

// Current time as ISO 8601 UTC with milliseconds, e.g. 2024-05-01T12:00:00.123Z.
std::string isoTimestamp();

// secs as UTC calendar time (gmtime_r or gmtime_s).
std::tm utcTime(std::time_t secs);

}  // namespace camctl
