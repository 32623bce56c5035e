// Thin TCP socket layer for camsim: the only place with platform-dependent code
// (POSIX sockets or Winsock2), plus waiting for Ctrl-C / SIGTERM in the
// executable. Everything above this file is portable standard C++. The calls both
// platforms share are in sim_socket.cpp; those that differ in posix/ and win32/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace camsim::net {

#ifdef _WIN32
using NativeHandle = std::uintptr_t;  // SOCKET
inline constexpr NativeHandle kInvalidHandle = ~NativeHandle{0};
#else
using NativeHandle = int;
inline constexpr NativeHandle kInvalidHandle = -1;
#endif

// Failure of a socket call; accessDenied is set for EACCES/EPERM-like errors
// (binding a privileged port without the right to).
class NetError : public std::runtime_error {
 public:
  NetError(const std::string& what, bool accessDenied)
      : std::runtime_error(what), accessDenied_(accessDenied) {}
  bool accessDenied() const noexcept { return accessDenied_; }

 private:
  bool accessDenied_;
};

// Move-only owner of one socket; closes it on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeHandle h) : h_(h) {}
  Socket(Socket&& o) noexcept : h_(o.h_) { o.h_ = kInvalidHandle; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool valid() const noexcept { return h_ != kInvalidHandle; }
  NativeHandle handle() const noexcept { return h_; }
  void close() noexcept;

 private:
  NativeHandle h_ = kInvalidHandle;
};

enum class RecvStatus { Data, Closed, Timeout, Error };

// Binds ipv4:port (with SO_REUSEADDR on POSIX) and listens. Throws NetError.
Socket listenTcp(const std::string& ipv4, std::uint16_t port);
// listenTcp for a camera: checks the address and throws std::runtime_error with a message
// that names the fixes when the (privileged) port is refused.
Socket listenForClients(const std::string& ipv4, std::uint16_t port);

// What to do when port 23 cannot be bound for want of a right, on this platform: lines
// separated by newlines, the last without one.
const char* privilegedPortAdvice();

// Blocks until a connection arrives; returns an invalid Socket once the
// listener has been woken by wakeAccept() or failed.
Socket acceptConnection(const Socket& listener);

// Makes a blocked acceptConnection() return. ipv4/port are the listener's
// own address (used where shutting a listener down does not wake accept).
void wakeAccept(const Socket& listener, const std::string& ipv4, std::uint16_t port);

// Connects to ipv4:port (blocking). Throws NetError.
Socket connectTcp(const std::string& ipv4, std::uint16_t port);

// Sends all bytes; false if the connection failed.
bool sendAll(const Socket& s, std::string_view bytes);

// Receives what is available (at most 64 KiB) and appends it to out.
// timeoutMs < 0 waits without limit.
RecvStatus recvSome(const Socket& s, std::string& out, int timeoutMs);

void setNoDelay(const Socket& s);
void shutdownSend(const Socket& s);
void shutdownBoth(const Socket& s);
// shutdownBoth, and a receive or send blocked on s in another thread returns (Winsock's
// shutdown() alone leaves it waiting); calls made later fail at once.
void shutdownAndWake(const Socket& s);

// True if text is a dotted-quad IPv4 address.
bool isIpv4(const std::string& text);

// Executable only: blockTerminationSignals() must run before any thread is
// started; waitForTerminationSignal() then blocks until Ctrl-C or SIGTERM.
void blockTerminationSignals();
void waitForTerminationSignal();
// After the first signal: a second Ctrl-C or SIGTERM ends the process at once (status 130 or
// 143), whatever stopping the cameras is waiting for.
void exitOnNextTerminationSignal();

// Executable only: raises the soft limit on open descriptors to the hard one and returns
// the limit now in force; 0 where sockets have no such limit (Winsock) or it is unlimited.
std::size_t raiseDescriptorLimit();

// Executable only: threads started afterwards get stacks of `bytes` where the C library
// lets a program set the default (glibc), instead of its 8 MiB that 256 cameras' threads
// would reserve 4 GiB of; elsewhere, or when a thread cannot start with so small a stack,
// nothing changes.
void setThreadStackSize(std::size_t bytes);

// Exit code of a program from the value std::system() returned (-1 if it did
// not exit normally).
int exitCodeOf(int systemResult);

}  // namespace camsim::net
