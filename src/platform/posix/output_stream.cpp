// The trace's output streams: files and FIFOs opened without waiting, writes that wait for
// the destination only as long as asked and never raise SIGPIPE.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/native.h"

namespace platform {

struct StreamObject {
  int fd;
  // Opened here, nonblocking. Standard error is the host's: blocking, and never closed here.
  bool owned;
};

}  // namespace platform

namespace platform::native {
namespace {

class KeepErrno {
 public:
  KeepErrno() = default;
  ~KeepErrno() { errno = saved_; }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;

 private:
  int saved_ = errno;
};

// write() on a pipe whose reader has gone raises SIGPIPE in the writing thread, which by
// default ends the process. With SIGPIPE blocked in this thread for the write, the signal it
// raises stays pending on the thread and is taken here with sigtimedwait, so that neither the
// host's handler nor the default action ever sees it; MSG_NOSIGNAL exists for sockets only.
// One already pending before the write is the host's and is left alone.
ssize_t writeWithoutSigpipe(int fd, const void* data, size_t length) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(fd, data, length);
  const int error = errno;
  if (written < 0 && error == EPIPE && !wasPending) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace

Stream streamOpenAppend(const char* path, int64_t* size) {
  const KeepErrno keep;
  *size = 0;
  // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one,
  // and writes to a full one return instead of waiting. O_CLOEXEC: a program the host starts
  // does not keep a FIFO open behind its reader's back.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) *size = status.st_size;
  auto* stream = new (std::nothrow) StreamObject{fd, true};
  if (stream == nullptr) ::close(fd);
  return stream;
}

Stream streamStandardError() { return new (std::nothrow) StreamObject{STDERR_FILENO, false}; }

int streamWrite(Stream stream, const void* data, int length, int timeoutMs) {
  if (stream == nullptr) return -1;
  if (length <= 0) return 0;
  const KeepErrno keep;
  pollfd ready{stream->fd, POLLOUT, 0};
  const int polled = poll(&ready, 1, timeoutMs);
  if (polled == 0 || (polled < 0 && errno == EINTR)) return 0;
  if (polled < 0 || (ready.revents & POLLNVAL) != 0) return -1;
  // A blocking descriptor (standard error) that polls writable takes PIPE_BUF bytes without
  // waiting when it is a pipe; more could wait for its reader.
  size_t chunk = static_cast<size_t>(length);
  if (!stream->owned && chunk > PIPE_BUF) chunk = PIPE_BUF;
  const ssize_t written = writeWithoutSigpipe(stream->fd, data, chunk);
  if (written >= 0) return static_cast<int>(written);
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

void streamClose(Stream stream) {
  if (stream == nullptr) return;
  const KeepErrno keep;
  if (stream->owned) ::close(stream->fd);
  delete stream;
}

void atExit(void (*handler)()) { std::atexit(handler); }

}  // namespace platform::native
