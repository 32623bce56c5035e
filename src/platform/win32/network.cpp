// TCP sockets and network stack start-up on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <new>

#include "platform/native.h"

namespace platform {

struct SocketObject {
  SOCKET handle = INVALID_SOCKET;
  std::atomic<bool> interrupted{false};
  std::atomic<bool> released{false};  // closesocket done, by socketInterrupt or socketClose
};

namespace native {
namespace {

bool setBlocking(SOCKET handle, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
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

// Closes the Winsock socket the first time only, whichever of interrupt and close comes first.
void release(Socket socket) {
  if (!socket->released.exchange(true)) closesocket(socket->handle);
}

// After socketInterrupt transfers fail without touching the connection.
bool refuseInterrupted(Socket socket) {
  if (!socket->interrupted.load()) return false;
  WSASetLastError(WSAESHUTDOWN);
  return true;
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
  if (!setBlocking(socket->handle, false)) return -1;
  int error = 0;
  if (::connect(socket->handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) error = awaitConnect(socket->handle, timeoutMs);
  }
  if (!setBlocking(socket->handle, true) && error == 0) return -1;
  if (error != 0) {
    WSASetLastError(error);
    return -1;
  }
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
  if (refuseInterrupted(socket)) return -1;
  const int sent = ::send(socket->handle, static_cast<const char*>(data), length, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

int socketRecv(Socket socket, void* buffer, int length) {
  if (socket == nullptr || length < 0) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  if (refuseInterrupted(socket)) return -1;
  const int received = ::recv(socket->handle, static_cast<char*>(buffer), length, 0);
  return received == SOCKET_ERROR ? -1 : received;
}

int socketInterrupt(Socket socket) {
  if (socket == nullptr) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  socket->interrupted.store(true);
  // shutdown() tells the peer but does not wake a recv blocked in another thread (Wine);
  // closesocket() does, failing it (documented Winsock behaviour). The SocketObject stays
  // allocated, and the flag above keeps later transfers off the released socket number.
  int result = 0;
  if (shutdown(socket->handle, SD_BOTH) != 0 && WSAGetLastError() != WSAENOTCONN) result = -1;
  const int error = WSAGetLastError();
  release(socket);
  if (result != 0) WSASetLastError(error);
  return result;
}

void socketClose(Socket socket) {
  if (socket == nullptr) return;
  release(socket);
  delete socket;
}

}  // namespace native
}  // namespace platform
