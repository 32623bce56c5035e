#include "output_file.h"

#include <cerrno>
#include <cstring>

namespace camctl {

std::string OutputFile::open(const std::string& path) {
  // Windows has no mode bits: a new file takes the access rules of its folder.
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ == nullptr) return std::string("cannot write '") + path + "': " + std::strerror(errno);
  return {};
}

std::tm utcTime(std::time_t secs) {
  std::tm tm{};
  gmtime_s(&tm, &secs);
  return tm;
}

}  // namespace camctl
