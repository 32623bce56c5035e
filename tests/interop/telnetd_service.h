// A real telnet service on a loopback address, port 23, started by serve.sh of this folder:
// socat hands each connection to a real telnetd (inetutils, or busybox with busybox ash),
// whose login program is login.sh; after the login an interactive shell with prompt "~ # "
// offers the stand-in app_main. Everything started here is ended by the destructor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace interop {

class TelnetdService {
 public:
  // Starts serve.sh for `stack` ("inetutils" or "busybox") on address:23 and waits until
  // socat listens; throws std::runtime_error with the reason (a missing tool and its
  // Debian package among them) when it does not.
  TelnetdService(const std::string& stack, const std::string& address, const std::string& login);
  ~TelnetdService();
  TelnetdService(const TelnetdService&) = delete;
  TelnetdService& operator=(const TelnetdService&) = delete;

  const std::string& password() const { return password_; }

  // Process ids of the login programs started so far (one per accepted connection).
  std::vector<pid_t> logins() const;
  // What the login programs wrote, one line per attempt: "ok NAME" or "refused NAME".
  std::vector<std::string> events() const;
  // Waits until the process has ended, at most `limit`.
  static bool waitForExit(pid_t pid, std::chrono::milliseconds limit);

  // serve.sh's and socat's diagnostics so far, for failure messages.
  std::string log();

 private:
  void start(const std::string& stack, const std::string& address, const std::string& login);
  void stop();
  std::vector<pid_t> recorded(const std::string& prefix) const;

  std::string dir_;
  std::string password_;
  pid_t socat_ = -1;
  int logFd_ = -1;
  std::string log_;
};

}  // namespace interop
