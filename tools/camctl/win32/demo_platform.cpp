// Windows: binding port 23 needs no privilege, so a refusal is another program's doing
// (or, under Wine, the Linux rule for ports below 1024).
#include "demo_platform.h"

#include <iostream>

namespace camctl {

bool preparePrivateNetwork(bool& inPrivateNetwork, std::string& /*error*/) {
  inPrivateNetwork = false;
  return true;
}

int onBindRefused(const std::string& address, const std::string& error, bool /*inPrivateNetwork*/,
                  const DemoOptions& /*options*/) {
  std::cerr << "camctl: the simulated camera cannot listen on " << address << ":23 (" << error
            << ").\n"
               "Windows lets any user bind port 23: a firewall or security product may refuse it.\n"
               "Under Wine the Linux rule applies: run as root, or\n"
               "  sudo sysctl net.ipv4.ip_unprivileged_port_start=23\n";
  return 1;
}

}  // namespace camctl
