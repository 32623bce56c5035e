// A real telnet service on a loopback address, port 23: socat accepts and hands each
// connection to Debian's telnetd (inetd style), whose login program is login.sh of this
// folder; after the login an interactive /bin/sh with prompt "~ # " offers the stand-in
// app_main. Everything started here is ended by the destructor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace interop {

// Why the service cannot run on this machine (empty when it can).
std::string missingTools();

class TelnetdService {
 public:
  // Starts socat on address:23 and waits until it listens; throws std::runtime_error
  // with the reason when it does not.
  TelnetdService(std::string address, std::string login);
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

  // socat's diagnostics so far, for failure messages.
  std::string log();

 private:
  std::vector<pid_t> recorded(const std::string& prefix) const;

  std::string dir_;
  std::string password_;
  pid_t socat_ = -1;
  int logFd_ = -1;
  std::string log_;
};

}  // namespace interop
