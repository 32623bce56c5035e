// A TCP listener on 127.0.0.1 written directly on the OS socket API, so that the platform
// sockets are tested against something that does not use them.
#pragma once

#include <cstdint>
#include <string>

namespace platform_test {

// One accepted connection, seen from the listener's side.
class Peer {
 public:
  Peer() = default;
  explicit Peer(std::intptr_t fd) : fd_(fd) {}
  Peer(Peer&& other) noexcept;
  Peer& operator=(Peer&& other) noexcept;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer();

  bool valid() const { return fd_ != kNone; }
  bool sendAll(const std::string& data);
  // Reads until `length` bytes arrived, the peer closed, or the limit passed.
  std::string receive(std::size_t length, int limitMs);
  // Closes at once with a reset rather than an orderly close.
  void abort();
  void close();

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t fd_ = kNone;
};

class Listener {
 public:
  // Listens on an ephemeral port of 127.0.0.1.
  Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  bool valid() const { return fd_ != Peer::kNone; }
  std::uint16_t port() const { return port_; }  // host byte order
  // Waits up to limitMs for one connection.
  Peer accept(int limitMs);
  void close();

 private:
  std::intptr_t fd_ = Peer::kNone;
  std::uint16_t port_ = 0;
};

// A loopback port that nothing listens on (bound once, then released).
std::uint16_t closedLoopbackPort();

}  // namespace platform_test
