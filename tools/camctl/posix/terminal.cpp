#include "stop_request.h"
#include "terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#if defined(CAMCTL_HAVE_LIBEDIT)
#  include <editline/readline.h>
#endif

namespace camctl {

namespace {

enum class Ready { Input, Stop, Failed };

// Waits for input on fd or a stop request, without limit: a person is typing.
Ready waitForInput(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop::descriptor(), POLLIN, 0}};
  for (;;) {
    if (stop::requested()) return Ready::Stop;
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Ready::Failed;
    if (stop::requested() || (fds[1].revents & POLLIN) != 0) return Ready::Stop;
    if (fds[0].revents != 0) return Ready::Input;
  }
}

// Lines from a descriptor, read as they come; `pending` keeps what follows the last line.
ReadStatus readLine(int fd, std::string& pending, std::string& line) {
  for (;;) {
    const auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return ReadStatus::Ok;
    }
    switch (waitForInput(fd)) {
      case Ready::Stop: return ReadStatus::Stopped;
      case Ready::Failed: return ReadStatus::End;
      case Ready::Input: break;
    }
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (pending.empty()) return ReadStatus::End;
      line.swap(pending);  // a last line without its line end
      pending.clear();
      return ReadStatus::Ok;
    }
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

#if defined(CAMCTL_HAVE_LIBEDIT)
// libedit reads each key through this: it gives way to a stop request with end of input,
// after which readline() restores the terminal and returns.
int editorGetc(FILE* in) {
  const int fd = ::fileno(in);
  for (;;) {
    if (waitForInput(fd) != Ready::Input) return EOF;
    unsigned char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return EOF;
  }
}
#endif

}  // namespace

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

ReadStatus askPassword(const std::string& prompt, std::string& password) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ReadStatus::NoTerminal;
  termios saved{};
  const bool haveTermios = ::tcgetattr(fd, &saved) == 0;
  if (haveTermios) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(fd, prompt.data(), prompt.size());
  std::string pending;
  const ReadStatus status = readLine(fd, pending, password);
  if (haveTermios) ::tcsetattr(fd, TCSAFLUSH, &saved);
  // Without echo the line end typed was not shown (ECHONL shows it); Ctrl-C left the
  // cursor on the prompt's line.
  if (status == ReadStatus::Stopped) (void)!::write(fd, "\n", 1);
  ::close(fd);
  return status;
}

struct LineReader::Impl {
  bool terminal = stdinIsTerminal();
  bool editing = false;
  std::string pending;
};

LineReader::LineReader() : impl_(std::make_unique<Impl>()) {
#if defined(CAMCTL_HAVE_LIBEDIT)
  impl_->editing = impl_->terminal;
  if (impl_->editing) {
    rl_catch_signals = 0;  // the signals are camctl's (stop_request)
    rl_getc_function = editorGetc;
    using_history();
  }
#endif
}

LineReader::~LineReader() = default;

bool LineReader::editing() const { return impl_->editing; }

ReadStatus LineReader::next(const std::string& prompt, std::string& line) {
#if defined(CAMCTL_HAVE_LIBEDIT)
  if (impl_->editing) {
    char* raw = readline(prompt.c_str());
    if (stop::requested()) {
      std::free(raw);
      std::cout << "\n" << std::flush;
      return ReadStatus::Stopped;
    }
    if (raw == nullptr) return ReadStatus::End;
    line = raw;
    std::free(raw);
    if (!line.empty()) add_history(line.c_str());
    return ReadStatus::Ok;
  }
#endif
  if (impl_->terminal) std::cout << prompt << std::flush;
  const ReadStatus status = readLine(STDIN_FILENO, impl_->pending, line);
  if (status == ReadStatus::Stopped && impl_->terminal) std::cout << "\n" << std::flush;
  return status;
}

}  // namespace camctl
