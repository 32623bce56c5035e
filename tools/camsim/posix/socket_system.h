// POSIX sockets under the names the portable socket code (sim_socket.cpp) uses; the build
// puts this folder or win32/ on the include path. The calls both have alike (socket, bind,
// listen, accept, connect, setsockopt, inet_pton) come from the headers included here.
#pragma once

#include "sim_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>

namespace camsim::net::sys {

inline int native(const Socket& s) { return s.handle(); }

inline void startUp() {}

inline int lastError() { return errno; }
inline std::string errorText(int code) { return std::strerror(code); }
inline bool isAccessError(int code) { return code == EACCES || code == EPERM; }

inline constexpr int kShutdownSend = SHUT_WR;
inline constexpr int kShutdownBoth = SHUT_RDWR;

// Lets a restarted camsim bind while connections of the last one are in TIME_WAIT.
inline void allowRebind(const Socket& s) {
  int one = 1;
  setsockopt(native(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
}

// accept() failed for a reason that calls for another try.
inline bool acceptInterrupted() { return errno == EINTR || errno == ECONNABORTED; }

}  // namespace camsim::net::sys
