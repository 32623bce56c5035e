// TCP sockets and network stack start-up on POSIX.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/native.h"

namespace platform {

struct SocketObject {
  int fd = -1;
  std::atomic<bool> interrupted{false};
  unsigned generation = 0;  // the process that made it (processGeneration)
};

namespace native {
namespace {

std::atomic<int> gLiveSockets{0};

// Retries a call interrupted by a signal.
template <typename Call>
auto retryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

bool setBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

}  // namespace

int networkStartup(uint16_t /*requestedVersion*/, NetworkInfo* info) {
  // Nothing to start on POSIX; report the version the library asks for.
  info->version = 0x0101;
  info->highVersion = 0x0101;
  return 0;
}

int networkCleanup() { return 0; }

int networkLastError() { return lastError(); }

uint16_t hostToNetwork16(uint16_t value) { return htons(value); }

Socket socketCreate() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    setLastError(errno);
    return nullptr;
  }
  auto* socket = new (std::nothrow) SocketObject;
  if (socket == nullptr) {
    ::close(fd);
    setLastError(ENOMEM);
    return nullptr;
  }
  socket->fd = fd;
  socket->generation = processGeneration();
  gLiveSockets.fetch_add(1);
  return socket;
}

int socketConnect(Socket socket, const Ipv4Address& address, int timeoutMs) {
  if (socket == nullptr) {
    setLastError(EBADF);
    return -1;
  }
  sockaddr_in peer{};
  peer.sin_family = address.family;
  peer.sin_port = address.port;
  peer.sin_addr.s_addr = address.address;
  // Connect without blocking so that the caller's time limit bounds it.
  if (!setBlocking(socket->fd, false)) {
    setLastError(errno);
    return -1;
  }
  int result = ::connect(socket->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  if (result != 0 && errno == EINPROGRESS) {
    pollfd waiting{socket->fd, POLLOUT, 0};
    const int ready = retryOnInterrupt([&] { return ::poll(&waiting, 1, timeoutMs); });
    int error = 0;
    socklen_t length = sizeof error;
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (ready < 0) {
      error = errno;
    } else if (::getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      error = errno;
    }
    result = error == 0 ? 0 : -1;
    errno = error;
  }
  const int connectError = errno;
  if (!setBlocking(socket->fd, true) && result == 0) {
    setLastError(errno);
    return -1;
  }
  if (result != 0) {
    setLastError(connectError);
    return -1;
  }
  // Lines and negotiation replies are a few bytes each: send them at once.
  const int on = 1;
  ::setsockopt(socket->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return 0;
}

// After socketInterrupt transfers fail without touching the connection.
bool refuseInterrupted(Socket socket) {
  if (!socket->interrupted.load()) return false;
  setLastError(ESHUTDOWN);
  return true;
}

int socketSend(Socket socket, const void* data, int length) {
  if (socket == nullptr || length < 0) {
    setLastError(EBADF);
    return -1;
  }
  if (refuseInterrupted(socket)) return -1;
  const auto sent = retryOnInterrupt(
      [&] { return ::send(socket->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL); });
  if (sent < 0) setLastError(errno);
  return static_cast<int>(sent);
}

int socketRecv(Socket socket, void* buffer, int length) {
  if (socket == nullptr || length < 0) {
    setLastError(EBADF);
    return -1;
  }
  if (refuseInterrupted(socket)) return -1;
  const auto received =
      retryOnInterrupt([&] { return ::recv(socket->fd, buffer, static_cast<size_t>(length), 0); });
  if (received < 0) setLastError(errno);
  return static_cast<int>(received);
}

int socketInterrupt(Socket socket) {
  if (socket == nullptr) {
    setLastError(EBADF);
    return -1;
  }
  socket->interrupted.store(true);
  // Made before a fork(): the connection is the parent's too, and no thread of this process
  // waits on it. Refusing the transfers here is all this process may do.
  if (socket->generation != processGeneration()) return 0;
  // close() would not wake a recv() blocked in another thread; shutdown() does.
  if (::shutdown(socket->fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
    setLastError(errno);
    return -1;
  }
  return 0;
}

void socketClose(Socket socket) {
  if (socket == nullptr) return;
  ::close(socket->fd);
  delete socket;
  gLiveSockets.fetch_sub(1);
}

int liveSockets() { return gLiveSockets.load(); }

}  // namespace native
}  // namespace platform
