// The socket calls that differ on POSIX, and waiting for Ctrl-C / SIGTERM.
#include "sim_socket.h"

#include "socket_system.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace camsim::net {

void Socket::close() noexcept {
  if (h_ == kInvalidHandle) return;
  ::close(h_);
  h_ = kInvalidHandle;
}

void wakeAccept(const Socket& listener, const std::string& ipv4, std::uint16_t port) {
  // shutdown() wakes a blocked accept() here.
  (void)ipv4;
  (void)port;
  shutdownBoth(listener);
}

// shutdown() wakes a blocked recv() or send() here.
void shutdownAndWake(const Socket& s) { shutdownBoth(s); }

bool sendAll(const Socket& s, std::string_view bytes) {
#ifdef MSG_NOSIGNAL
  const int flags = MSG_NOSIGNAL;
#else
  const int flags = 0;
#endif
  while (!bytes.empty()) {
    const ssize_t n = send(sys::native(s), bytes.data(), bytes.size(), flags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

RecvStatus recvSome(const Socket& s, std::string& out, int timeoutMs) {
  std::array<char, 65536> buf{};
  for (;;) {
    if (timeoutMs >= 0) {
      pollfd p{sys::native(s), POLLIN, 0};
      const int r = poll(&p, 1, timeoutMs);
      if (r == 0) return RecvStatus::Timeout;
      if (r < 0) {
        if (errno == EINTR) continue;
        return RecvStatus::Error;
      }
    }
    const ssize_t n = recv(sys::native(s), buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return RecvStatus::Closed;
    if (n < 0) return RecvStatus::Error;
    out.append(buf.data(), static_cast<std::size_t>(n));
    return RecvStatus::Data;
  }
}

namespace {
sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

int exitCodeOf(int systemResult) {
  return WIFEXITED(systemResult) ? WEXITSTATUS(systemResult) : -1;
}

void blockTerminationSignals() {
  const sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void waitForTerminationSignal() {
  const sigset_t set = terminationSet();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
}

void exitOnNextTerminationSignal() {
  std::thread([] {
    const sigset_t set = terminationSet();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    std::_Exit(128 + sig);
  }).detach();
}

std::size_t raiseDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::size_t>(lim.rlim_cur);
}

void setThreadStackSize(std::size_t bytes) {
#ifdef __GLIBC__
  pthread_attr_t before;
  if (pthread_getattr_default_np(&before) != 0) return;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_setattr_default_np(&attr) == 0) {
      // A thread's static TLS lives in its stack too, and can be too large for it (the thread
      // sanitizer's is): then the default stays as it was.
      pthread_t probe{};
      if (pthread_create(
              &probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
        pthread_join(probe, nullptr);
      } else {
        pthread_setattr_default_np(&before);
      }
    }
    pthread_attr_destroy(&attr);
  }
  pthread_attr_destroy(&before);
#else
  (void)bytes;
#endif
}

const char* privilegedPortAdvice() {
  return "Port 23 is privileged: run as root, or give the program CAP_NET_BIND_SERVICE\n"
         "(sudo setcap cap_net_bind_service=+ep camsim) or lower the limit\n"
         "(sudo sysctl net.ipv4.ip_unprivileged_port_start=23).";
}

}  // namespace camsim::net
