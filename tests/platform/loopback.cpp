#include "loopback.h"

#include <algorithm>
#include <chrono>
#include <utility>

#ifdef _WIN32
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <arpa/inet.h>
#  include <netinet/in.h>
#  include <poll.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace platform_test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
const Native kInvalid = INVALID_SOCKET;
void closeNative(Native fd) { ::closesocket(fd); }
// Keeps Winsock started for as long as a listener or peer exists.
struct WinsockUser {
  WinsockUser() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() { WSACleanup(); }
};
#else
using Native = int;
const Native kInvalid = -1;
void closeNative(Native fd) { ::close(fd); }
#endif

Native toNative(std::intptr_t fd) { return static_cast<Native>(fd); }
std::intptr_t fromNative(Native fd) {
  return fd == kInvalid ? Peer::kNone : static_cast<std::intptr_t>(fd);
}

// True when `fd` becomes readable within the limit.
bool readable(Native fd, int limitMs) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval limit{limitMs / 1000, (limitMs % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &limit) == 1;
#else
  pollfd waiting{fd, POLLIN, 0};
  return ::poll(&waiting, 1, limitMs) == 1;
#endif
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binds a fresh socket to an ephemeral loopback port; returns the socket and the port.
std::pair<Native, std::uint16_t> bindEphemeral() {
  Native fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == kInvalid) return {kInvalid, 0};
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closeNative(fd);
    return {kInvalid, 0};
  }
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

Peer::Peer(Peer&& other) noexcept : fd_(std::exchange(other.fd_, kNone)) {}

Peer& Peer::operator=(Peer&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, kNone);
  }
  return *this;
}

Peer::~Peer() { close(); }

bool Peer::sendAll(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto sent =
        ::send(toNative(fd_), data.data() + done, static_cast<int>(data.size() - done), 0);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

std::string Peer::receive(std::size_t length, int limitMs) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  char buffer[512];
  while (received.size() < length) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readable(toNative(fd_), static_cast<int>(left.count()))) break;
    const std::size_t want = std::min(sizeof buffer, length - received.size());
    const auto got = ::recv(toNative(fd_), buffer, static_cast<int>(want), 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

void Peer::abort() {
  if (fd_ == kNone) return;
  linger hard{};
  hard.l_onoff = 1;
  hard.l_linger = 0;
  ::setsockopt(toNative(fd_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
               sizeof hard);
  close();
}

void Peer::close() {
  if (fd_ == kNone) return;
  closeNative(toNative(fd_));
  fd_ = kNone;
}

Listener::Listener() {
#ifdef _WIN32
  static WinsockUser winsock;  // for the life of the test process
#endif
  auto [fd, port] = bindEphemeral();
  if (fd == kInvalid) return;
  if (::listen(fd, 4) != 0) {
    closeNative(fd);
    return;
  }
  fd_ = fromNative(fd);
  port_ = port;
}

Listener::~Listener() { close(); }

Peer Listener::accept(int limitMs) {
  if (fd_ == Peer::kNone || !readable(toNative(fd_), limitMs)) return Peer();
  return Peer(fromNative(::accept(toNative(fd_), nullptr, nullptr)));
}

void Listener::close() {
  if (fd_ == Peer::kNone) return;
  closeNative(toNative(fd_));
  fd_ = Peer::kNone;
}

std::uint16_t closedLoopbackPort() {
#ifdef _WIN32
  static WinsockUser winsock;
#endif
  auto [fd, port] = bindEphemeral();
  if (fd != kInvalid) closeNative(fd);
  return port;
}

}  // namespace platform_test
