// Winsock under the names the portable socket code (sim_socket.cpp) uses; the build puts
// this folder or posix/ on the include path. The calls both have alike (socket, bind,
// listen, accept, connect, setsockopt, inet_pton) come from the headers included here.
#pragma once

#include "sim_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

namespace camsim::net::sys {

inline SOCKET native(const Socket& s) { return static_cast<SOCKET>(s.handle()); }

// WSAStartup once per process (win32/sim_socket.cpp).
void startUp();

inline int lastError() { return WSAGetLastError(); }
std::string errorText(int code);
inline bool isAccessError(int code) { return code == WSAEACCES; }

inline constexpr int kShutdownSend = SD_SEND;
inline constexpr int kShutdownBoth = SD_BOTH;

// Winsock lets a restarted camsim bind while connections of the last one are in TIME_WAIT
// without SO_REUSEADDR, and there the option means something else: a second socket may
// bind a port in use, and Wine reports the clash with another process's listener as
// WSAEACCES, which would read as a privileged-port refusal.
inline void allowRebind(const Socket&) {}

inline bool acceptInterrupted() { return false; }

}  // namespace camsim::net::sys
