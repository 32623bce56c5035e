#include "output_file.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace camctl {

OutputFile::~OutputFile() {
    if (f_ != nullptr) std::fclose(f_);
}

#ifdef _WIN32
std::string OutputFile::open(const std::string& path) {
    // Windows has no mode bits: a new file takes the access rules of its folder.
    f_ = std::fopen(path.c_str(), "wb");
    if (f_ == nullptr) return std::string("cannot write '") + path + "': " + std::strerror(errno);
    return {};
}
#else
std::string OutputFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::string("cannot write '") + path + "': " + std::strerror(errno);
    // An existing file keeps its old mode through O_CREAT: narrow it.
    if (::fchmod(fd, 0600) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return "cannot set mode 0600 on '" + path + "': " + why;
    }
    f_ = ::fdopen(fd, "wb");
    if (f_ == nullptr) {
        ::close(fd);
        return "cannot write '" + path + "'";
    }
    return {};
}
#endif

void OutputFile::write(const std::string& text) {
    if (f_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f_);
    std::fflush(f_);
}

std::string isoTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &secs);
#else
    gmtime_r(&secs, &tm);
#endif
    std::array<char, 40> buf{};
    std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
    std::array<char, 48> out{};
    std::snprintf(out.data(), out.size(), "%s.%03dZ", buf.data(), static_cast<int>(ms % 1000));
    return out.data();
}

}  // namespace camctl
