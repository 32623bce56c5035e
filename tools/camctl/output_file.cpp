#include "output_file.h"

#include <array>
#include <chrono>

namespace camctl {

// OutputFile::open and utcTime: posix/output_file.cpp, win32/output_file.cpp.

OutputFile::~OutputFile() {
  if (f_ != nullptr) std::fclose(f_);
}

void OutputFile::write(const std::string& text) {
  if (f_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f_);
  std::fflush(f_);
}

std::string isoTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::tm tm = utcTime(static_cast<std::time_t>(ms / 1000));
  std::array<char, 40> buf{};
  std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
  std::array<char, 48> out{};
  std::snprintf(out.data(), out.size(), "%s.%03dZ", buf.data(), static_cast<int>(ms % 1000));
  return out.data();
}

}  // namespace camctl
