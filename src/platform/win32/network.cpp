// TCP sockets and network stack start-up on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <new>

#include "platform/native.h"

namespace platform {

// After a successful connect the socket is non-blocking and tied to `network` by
// WSAEventSelect; a receive with nothing to read waits on `network` together with `stop`,
// which socketInterrupt sets. So a worker blocked in socketRecv is woken without closing
// the socket, whose number the host could otherwise get back for a socket of its own
// while the worker still uses it.
struct SocketObject {
  SOCKET handle = INVALID_SOCKET;
  WSAEVENT network = WSA_INVALID_EVENT;  // FD_READ and FD_CLOSE; manual-reset
  WSAEVENT stop = WSA_INVALID_EVENT;     // set by socketInterrupt; manual-reset, never reset
  std::atomic<bool> interrupted{false};
  // Keeps the bytes of one socketSend together when a full send buffer splits it and the
  // other worker sends too.
  SRWLOCK sendLock = SRWLOCK_INIT;
};

namespace native {
namespace {

// How often a send waiting for room in a full send buffer looks for an interrupt. Only a
// camera that stopped reading fills the buffer.
constexpr int kSendRecheckMs = 50;

bool setNonBlocking(SOCKET handle) {
  u_long nonBlocking = 1;
  return ioctlsocket(handle, FIONBIO, &nonBlocking) == 0;
}

// Waits for a non-blocking connect to finish; 0 or the Winsock error that ended it.
int awaitConnect(SOCKET handle, int timeoutMs) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(handle, &writable);
  FD_SET(handle, &failed);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready =
      select(0, nullptr, &writable, &failed, timeoutMs == kInfinite ? nullptr : &limit);
  if (ready == 0) return WSAETIMEDOUT;
  if (ready == SOCKET_ERROR) return WSAGetLastError();
  int error = 0;
  int length = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return WSAGetLastError();
  }
  // A failed connect shows in the exception set; its SO_ERROR may already be cleared.
  if (error == 0 && FD_ISSET(handle, &failed)) error = WSAECONNREFUSED;
  return error;
}

// Waits at most kSendRecheckMs for room to send; false with the error on failure.
bool awaitWritable(SOCKET handle) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(handle, &writable);
  timeval limit{0, kSendRecheckMs * 1000};
  return select(0, nullptr, &writable, nullptr, &limit) != SOCKET_ERROR;
}

// After socketInterrupt transfers fail without touching the connection.
bool refuseInterrupted(Socket socket) {
  if (!socket->interrupted.load()) return false;
  WSASetLastError(WSAESHUTDOWN);
  return true;
}

// Waits until the socket may have something to read, or socketInterrupt was called
// (then false, WSAESHUTDOWN). No time limit: the receive worker waits for the camera.
bool awaitReadable(Socket socket) {
  const WSAEVENT events[2] = {socket->stop, socket->network};
  const DWORD woken = WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
  if (woken == WSA_WAIT_EVENT_0) {
    WSASetLastError(WSAESHUTDOWN);
    return false;
  }
  if (woken != WSA_WAIT_EVENT_0 + 1) return false;  // the error is the wait's
  // Clears the event; the next recv reads what arrived or reports the close. An arrival
  // after that recv sets the event again, so none is missed.
  WSANETWORKEVENTS happened;
  return WSAEnumNetworkEvents(socket->handle, socket->network, &happened) == 0;
}

void closeEvent(WSAEVENT event) {
  if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
}

}  // namespace

int networkStartup(uint16_t requestedVersion, NetworkInfo* info) {
  WSADATA data;
  const int result = WSAStartup(requestedVersion, &data);
  if (result == 0 && info != nullptr) {
    info->version = data.wVersion;
    info->highVersion = data.wHighVersion;
  }
  return result;
}

int networkCleanup() { return WSACleanup(); }

int networkLastError() { return WSAGetLastError(); }

uint16_t hostToNetwork16(uint16_t value) { return htons(value); }

namespace {
std::atomic<int> gLiveSockets{0};
}  // namespace

Socket socketCreate() {
  const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) return nullptr;  // WSAGetLastError() tells why
  // Not inherited by processes the host starts.
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  auto* socket = new (std::nothrow) SocketObject;
  if (socket == nullptr) {
    closesocket(handle);
    WSASetLastError(WSA_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  socket->handle = handle;
  gLiveSockets.fetch_add(1);
  socket->network = WSACreateEvent();
  socket->stop = WSACreateEvent();
  if (socket->network == WSA_INVALID_EVENT || socket->stop == WSA_INVALID_EVENT) {
    const int error = WSAGetLastError();
    native::socketClose(socket);
    WSASetLastError(error);
    return nullptr;
  }
  return socket;
}

int socketConnect(Socket socket, const Ipv4Address& address, int timeoutMs) {
  if (socket == nullptr) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  sockaddr_in peer{};
  peer.sin_family = address.family;
  peer.sin_port = address.port;
  peer.sin_addr.s_addr = address.address;
  // Connect without blocking so that the caller's time limit bounds it.
  if (!setNonBlocking(socket->handle)) return -1;
  int error = 0;
  if (::connect(socket->handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) error = awaitConnect(socket->handle, timeoutMs);
  }
  if (error != 0) {
    WSASetLastError(error);
    return -1;
  }
  // From here on the socket stays non-blocking: receives wait on its events instead.
  if (WSAEventSelect(socket->handle, socket->network, FD_READ | FD_CLOSE) != 0) return -1;
  // Lines and negotiation replies are a few bytes each: send them at once.
  const BOOL on = TRUE;
  setsockopt(socket->handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof on);
  return 0;
}

int socketSend(Socket socket, const void* data, int length) {
  if (socket == nullptr || length < 0) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  const auto* bytes = static_cast<const char*>(data);
  AcquireSRWLockExclusive(&socket->sendLock);
  // The whole buffer goes out, as a blocking send would send it; a full send buffer is
  // waited out, looking for an interrupt now and then.
  int sent = 0;
  int error = 0;
  do {
    if (refuseInterrupted(socket)) {
      error = WSAESHUTDOWN;
      break;
    }
    const int n = ::send(socket->handle, bytes + sent, length - sent, 0);
    if (n != SOCKET_ERROR) {
      sent += n;
      continue;
    }
    error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) break;
    error = 0;
    if (!awaitWritable(socket->handle)) {
      error = WSAGetLastError();
      break;
    }
  } while (sent < length);
  ReleaseSRWLockExclusive(&socket->sendLock);
  if (error == 0 || sent > 0) return sent;
  WSASetLastError(error);
  return -1;
}

int socketRecv(Socket socket, void* buffer, int length) {
  if (socket == nullptr || length < 0) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  for (;;) {
    if (refuseInterrupted(socket)) return -1;
    const int received = ::recv(socket->handle, static_cast<char*>(buffer), length, 0);
    if (received != SOCKET_ERROR) return received;
    // Nothing to read yet on the connected socket: wait. Any other error is the result.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    if (!awaitReadable(socket)) return -1;
  }
}

int socketInterrupt(Socket socket) {
  if (socket == nullptr) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  socket->interrupted.store(true);
  const bool woken = WSASetEvent(socket->stop) != FALSE;
  const int wakeError = WSAGetLastError();
  // Tells the camera the connection ends. The socket stays open until socketClose, so its
  // number cannot go to another socket while a worker may still use it.
  if (shutdown(socket->handle, SD_BOTH) != 0 && WSAGetLastError() != WSAENOTCONN) return -1;
  if (!woken) {
    WSASetLastError(wakeError);
    return -1;
  }
  return 0;
}

void socketClose(Socket socket) {
  if (socket == nullptr) return;
  if (socket->handle != INVALID_SOCKET) closesocket(socket->handle);
  closeEvent(socket->network);
  closeEvent(socket->stop);
  delete socket;
  gLiveSockets.fetch_sub(1);
}

int liveSockets() { return gLiveSockets.load(); }

}  // namespace native
}  // namespace platform
