// The socket calls that differ on Winsock, and waiting for Ctrl-C or a console close.
#include "sim_socket.h"

#include "socket_system.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

namespace camsim::net {

namespace sys {

namespace {

struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockInit() { WSACleanup(); }
};

// Wine's system message table has no text for most Winsock codes.
std::string fallbackText(int code) {
  const char* name = nullptr;
  switch (code) {
    case WSAEACCES: name = "permission denied (WSAEACCES)"; break;
    case WSAEADDRINUSE: name = "address already in use (WSAEADDRINUSE)"; break;
    case WSAEADDRNOTAVAIL: name = "address not available (WSAEADDRNOTAVAIL)"; break;
    case WSAECONNREFUSED: name = "connection refused (WSAECONNREFUSED)"; break;
    case WSAECONNRESET: name = "connection reset (WSAECONNRESET)"; break;
    case WSAETIMEDOUT: name = "timed out (WSAETIMEDOUT)"; break;
    default: break;
  }
  return name != nullptr ? name : "error " + std::to_string(code);
}

}  // namespace

void startUp() { static const WinsockInit init; }

std::string errorText(int code) {
  char* buf = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  std::string text = buf != nullptr ? buf : fallbackText(code);
  LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace sys

void Socket::close() noexcept {
  if (h_ == kInvalidHandle) return;
  closesocket(static_cast<SOCKET>(h_));
  h_ = kInvalidHandle;
}

namespace {

// Ends the calls blocked on s in any thread with an error.
void cancelPendingCalls(const Socket& s) {
  CancelIoEx(reinterpret_cast<HANDLE>(sys::native(s)), nullptr);
}

}  // namespace

void wakeAccept(const Socket& listener, const std::string& ipv4, std::uint16_t port) {
  // Winsock does not wake accept() on shutdown(); a connection of our own does, also when
  // accept() is yet to be called. Should that connection fail, the cancel still ends an
  // accept() under way.
  try {
    Socket waker = connectTcp(ipv4, port);
  } catch (const NetError&) {
  }
  cancelPendingCalls(listener);
}

void shutdownAndWake(const Socket& s) {
  // After shutdown() new calls fail at once, but one already blocked waits on (for a client
  // that neither sends, reads nor closes: for ever) until its I/O is cancelled.
  shutdownBoth(s);
  cancelPendingCalls(s);
}

bool sendAll(const Socket& s, std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = bytes.size() > 1u << 20 ? 1 << 20 : static_cast<int>(bytes.size());
    const int n = send(sys::native(s), bytes.data(), chunk, 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

RecvStatus recvSome(const Socket& s, std::string& out, int timeoutMs) {
  std::array<char, 65536> buf{};
  if (timeoutMs >= 0) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sys::native(s), &set);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int r = select(0, &set, nullptr, nullptr, &tv);
    if (r == 0) return RecvStatus::Timeout;
    if (r < 0) return RecvStatus::Error;
  }
  const int n = recv(sys::native(s), buf.data(), static_cast<int>(buf.size()), 0);
  if (n == 0) return RecvStatus::Closed;
  if (n < 0) return RecvStatus::Error;
  out.append(buf.data(), static_cast<std::size_t>(n));
  return RecvStatus::Data;
}

namespace {
std::mutex gSignalMutex;
std::condition_variable gSignalCv;
bool gSignalled = false;

std::atomic<bool> gExitOnNext{false};

BOOL WINAPI onConsoleEvent(DWORD) {
  if (gExitOnNext.load()) std::_Exit(130);
  {
    const std::lock_guard<std::mutex> lock(gSignalMutex);
    gSignalled = true;
  }
  gSignalCv.notify_all();
  return TRUE;
}
}  // namespace

int exitCodeOf(int systemResult) { return systemResult; }

void blockTerminationSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void waitForTerminationSignal() {
  std::unique_lock<std::mutex> lock(gSignalMutex);
  gSignalCv.wait(lock, [] { return gSignalled; });
}

void exitOnNextTerminationSignal() { gExitOnNext.store(true); }

// A Winsock socket is a kernel handle, not an entry in a table of descriptors.
std::size_t raiseDescriptorLimit() { return 0; }

// A thread's stack is reserved from the executable's header (MinGW: 2 MiB) and committed
// as it is used.
void setThreadStackSize(std::size_t bytes) { (void)bytes; }

// Windows lets any user bind port 23; Wine keeps the Linux rule for ports below 1024.
const char* privilegedPortAdvice() {
  return "Windows lets any user bind port 23: a firewall or security product may refuse it,\n"
         "or another program (a telnet server) may hold it.\n"
         "Under Wine the Linux rule applies: run as root, or\n"
         "sudo sysctl net.ipv4.ip_unprivileged_port_start=23.";
}

}  // namespace camsim::net
