// Linux: port 23 is privileged. An ordinary user's demo runs again under
// unshare --user --map-root-user --net, as root of a private network namespace.
#include "demo_platform.h"

#include "stop_request.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace camctl {

namespace {

// Set in the environment of the demo run again inside its own network namespace.
constexpr const char* kNetnsMarker = "CAMCTL_DEMO_NETNS";

std::string selfPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// Runs the demo again in a private user and network namespace, where this user is root
// and may bind port 23. Returns only if that could not be started.
void rerunInNamespace(const DemoOptions& options) {
  const std::string self = selfPath();
  if (self.empty()) return;
  std::vector<std::string> args = {"unshare", "--user", "--map-root-user", "--net", "--", self};
  args.insert(args.end(), options.argv.begin() + 1, options.argv.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv(kNetnsMarker, "1", 1);
  std::cout.flush();
  std::cerr.flush();
  stop::restoreSignalMask();  // a blocked signal mask would outlive exec
  ::execvp("unshare", argv.data());
  std::cerr << "camctl: cannot run unshare (util-linux): " << std::strerror(errno) << "\n";
  ::unsetenv(kNetnsMarker);
}

// A fresh network namespace has only lo, and it is down.
bool bringLoopbackUp(std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  if (!ok) error = std::strerror(errno);
  ::close(fd);
  return ok;
}

}  // namespace

bool preparePrivateNetwork(bool& inPrivateNetwork, std::string& error) {
  inPrivateNetwork = std::getenv(kNetnsMarker) != nullptr;
  if (!inPrivateNetwork) return true;
  ::unsetenv(kNetnsMarker);
  if (bringLoopbackUp(error)) return true;
  error = "cannot bring the loopback interface up in the private network namespace: " + error;
  return false;
}

int onBindRefused(const std::string& address, const std::string& error, bool inPrivateNetwork,
                  const DemoOptions& options) {
  const std::string self = selfPath().empty() ? "camctl" : selfPath();
  std::cerr << "camctl: the simulated camera cannot listen on " << address << ":23 (" << error
            << ").\n"
               "Port 23 is privileged and this user may not bind it. Fixes:\n"
               "  run camctl --demo as root, or\n"
               "  sudo setcap cap_net_bind_service=+ep "
            << self
            << "\n"
               "  sudo sysctl net.ipv4.ip_unprivileged_port_start=23\n";
  if (inPrivateNetwork) return 1;
  std::cerr << "camctl: running the demo again inside a private network namespace "
               "(unshare --user --map-root-user --net), where binding port 23 is allowed.\n";
  rerunInNamespace(options);
  return 1;
}

}  // namespace camctl
