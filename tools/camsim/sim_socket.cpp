// The socket calls POSIX and Winsock share; what differs lives in posix/ and win32/
// (socket_system.h for the names, sim_socket.cpp for the calls that differ).
#include "sim_socket.h"

#include "socket_system.h"

namespace camsim::net {

namespace {

sockaddr_in makeAddress(const std::string& ipv4, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
    throw NetError("not an IPv4 address: '" + ipv4 + "'", false);
  }
  return addr;
}

Socket newTcpSocket() {
  sys::startUp();
  Socket s(static_cast<NativeHandle>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!s.valid()) {
    const int code = sys::lastError();
    throw NetError("socket(): " + sys::errorText(code), sys::isAccessError(code));
  }
  return s;
}

}  // namespace

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    h_ = o.h_;
    o.h_ = kInvalidHandle;
  }
  return *this;
}

bool isIpv4(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

Socket listenTcp(const std::string& ipv4, std::uint16_t port) {
  const sockaddr_in addr = makeAddress(ipv4, port);
  Socket s = newTcpSocket();
  sys::allowRebind(s);
  if (bind(sys::native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int code = sys::lastError();
    throw NetError("bind: " + sys::errorText(code), sys::isAccessError(code));
  }
  if (listen(sys::native(s), 16) != 0) {
    const int code = sys::lastError();
    throw NetError("listen: " + sys::errorText(code), sys::isAccessError(code));
  }
  return s;
}

Socket acceptConnection(const Socket& listener) {
  for (;;) {
    const auto h = accept(sys::native(listener), nullptr, nullptr);
    Socket s(static_cast<NativeHandle>(h));
    if (s.valid()) return s;
    if (sys::acceptInterrupted()) continue;
    return Socket{};
  }
}

Socket connectTcp(const std::string& ipv4, std::uint16_t port) {
  const sockaddr_in addr = makeAddress(ipv4, port);
  Socket s = newTcpSocket();
  if (connect(sys::native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int code = sys::lastError();
    throw NetError("connect " + ipv4 + ":" + std::to_string(port) + ": " + sys::errorText(code),
                   sys::isAccessError(code));
  }
  setNoDelay(s);
  return s;
}

void setNoDelay(const Socket& s) {
  int one = 1;
  setsockopt(sys::native(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
             sizeof one);
}

void shutdownSend(const Socket& s) { ::shutdown(sys::native(s), sys::kShutdownSend); }

void shutdownBoth(const Socket& s) { ::shutdown(sys::native(s), sys::kShutdownBoth); }

Socket listenForClients(const std::string& ipv4, std::uint16_t port) {
  if (!isIpv4(ipv4)) throw std::runtime_error("camsim: '" + ipv4 + "' is not an IPv4 address");
  try {
    return listenTcp(ipv4, port);
  } catch (const NetError& e) {
    throw std::runtime_error("camsim: cannot listen on " + ipv4 + ":" + std::to_string(port) +
                             " (" + e.what() + ")." +
                             (e.accessDenied() ? "" : " Is the address local and free?") + "\n" +
                             privilegedPortAdvice());
  }
}

}  // namespace camsim::net
