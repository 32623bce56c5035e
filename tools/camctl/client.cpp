#include "client.h"

#include "camera_control.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace camctl {

namespace {

// Notices the library appends after a command's response.
constexpr const char* kNotices[] = {"Info: User Attention Required", "Info: Camera firmware quitted"};

std::string fromBuffer(const char* message) {
    return std::string(message, strnlen(message, CAMERA_MESSAGE_SIZE));
}

// Text as shown on the terminal: CR LF and lone CR become line ends.
std::string forDisplay(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += '\n';
            continue;
        }
        out += text[i];
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

std::string transcriptText(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out += "    | " + camsim::escapeText(std::string_view(text).substr(start, end - start)) + "\n";
        start = end;
    }
    return out;
}

}  // namespace

OutputFile::~OutputFile() {
    if (f_ != nullptr) std::fclose(f_);
}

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

void OutputFile::write(const std::string& text) {
    if (f_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f_);
    std::fflush(f_);
}

SplitText splitLibraryText(int result, const std::string& text) {
    if (result < 0 && text.find("ORVEL_") != std::string::npos) return {{}, text};
    std::size_t cut = text.size();
    for (const char* notice : kNotices) cut = std::min(cut, text.find(notice));
    return {text.substr(0, cut), text.substr(cut)};
}

std::string isoTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    std::array<char, 40> buf{};
    std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
    std::array<char, 48> out{};
    std::snprintf(out.data(), out.size(), "%s.%03dZ", buf.data(), static_cast<int>(ms % 1000));
    return out.data();
}

std::string Client::openRecord(const std::string& path) {
    std::string error = record_.open(path);
    if (error.empty()) record_.write(camsim::Recording{}.format());
    return error;
}

std::string Client::mask(std::string text) const {
    if (secret_.empty()) return text;
    for (auto pos = text.find(secret_); pos != std::string::npos; pos = text.find(secret_, pos)) {
        text.replace(pos, secret_.size(), "******");
    }
    return text;
}

void Client::note(const std::string& line) {
    transcript_.write(isoTimestamp() + " " + mask(line) + "\n");
}

void Client::report(const std::string& what, int result, const std::string& rawText) {
    const std::string text = mask(rawText);
    note(what + " -> " + std::to_string(result));
    transcript_.write(transcriptText(text));
    out_ << "=== " << mask(what) << " -> " << result << "\n";
    if (result < 0) {
        anyFailed_ = true;
        out_.flush();
        err_ << "camctl: " << mask(what) << " failed with result " << result << ":\n" << forDisplay(text);
        err_.flush();
    } else {
        out_ << forDisplay(text);
        out_.flush();
    }
}

void Client::record(camsim::Exchange e) {
    if (!record_.isOpen()) return;
    e.cameraText = mask(e.cameraText);
    e.libraryText = mask(e.libraryText);
    e.line = mask(e.line);
    camsim::Recording one;
    one.exchanges.push_back(std::move(e));
    const std::string all = one.format();
    record_.write(all.substr(all.find('\n') + 1));
}

int Client::connect(const std::string& host, const std::string& login, const std::string& password,
                    int timeout) {
    static char message[CAMERA_MESSAGE_SIZE];
    note("call _camera_connect ip=" + host + " port=23 login=" + login + " password=****** timeout=" +
         std::to_string(timeout));
    int wsa = 0;
    const int result = _camera_connect(host.c_str(), CAMERA_TELNET_PORT, &wsa, message, login.c_str(),
                                       password.c_str(), timeout);
    const std::string text = fromBuffer(message);
    report("connect " + host + " as " + login, result, text);
    note("wsaStatus=" + std::to_string(wsa));
    sessionOpen_ = result == CAMERA_OK;
    const SplitText split = splitLibraryText(result, text);
    record({camsim::Exchange::Kind::Connect, {}, result, split.camera, split.library});
    return result;
}

int Client::command(const std::string& line, int timeout) {
    static char message[CAMERA_MESSAGE_SIZE];
    note("call _camera_cmd command=\"" + camsim::escapeText(line) + "\" timeout=" + std::to_string(timeout));
    const int result = _camera_cmd(line.c_str(), message, timeout);
    const std::string text = fromBuffer(message);
    report(line, result, text);
    if (text.find("Info: Camera firmware quitted") != std::string::npos) sessionOpen_ = false;
    const SplitText split = splitLibraryText(result, text);
    record({camsim::Exchange::Kind::Command, line, result, split.camera, split.library});
    return result;
}

int Client::disconnect(int timeout) {
    static char message[CAMERA_MESSAGE_SIZE];
    note("call _camera_disconnect timeout=" + std::to_string(timeout));
    int wsa = 0;
    const int result = _camera_disconnect(&wsa, message, timeout);
    const std::string text = fromBuffer(message);
    report("disconnect", result, text);
    note("wsaStatus=" + std::to_string(wsa));
    sessionOpen_ = false;
    const SplitText split = splitLibraryText(result, text);
    record({camsim::Exchange::Kind::Disconnect, {}, result, split.camera, split.library});
    return result;
}

}  // namespace camctl
