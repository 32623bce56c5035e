#include "terminal.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <termios.h>
#include <unistd.h>

#if defined(CAMCTL_HAVE_LIBEDIT)
#include <editline/readline.h>
#endif

namespace camctl {

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> askPassword(const std::string& prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    termios saved{};
    const bool haveTermios = ::tcgetattr(fd, &saved) == 0;
    if (haveTermios) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)!::write(fd, prompt.data(), prompt.size());
    std::string line;
    bool gotLine = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n' || c == '\r') {
            gotLine = true;
            break;
        }
        line += c;
    }
    if (haveTermios) ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (!gotLine && line.empty()) return std::nullopt;
    return line;
}

std::string randomPassword(std::size_t length) {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device source;  // /dev/urandom on Linux
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(source)];
    return out;
}

LineReader::LineReader() : terminal_(stdinIsTerminal()) {
#if defined(CAMCTL_HAVE_LIBEDIT)
    editing_ = terminal_;
    if (editing_) using_history();
#else
    editing_ = false;
#endif
}

LineReader::~LineReader() = default;

std::optional<std::string> LineReader::next(const std::string& prompt) {
#if defined(CAMCTL_HAVE_LIBEDIT)
    if (editing_) {
        char* raw = readline(prompt.c_str());
        if (raw == nullptr) return std::nullopt;
        std::string line(raw);
        std::free(raw);
        if (!line.empty()) add_history(line.c_str());
        return line;
    }
#endif
    if (terminal_) {
        std::cout << prompt << std::flush;
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace camctl
