// What the end-to-end benchmarks share: medians, this process's CPU, memory, descriptors and
// threads as Linux reports them, and camsim as a child process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point start);
double median(std::vector<double> v);
// The value at fraction p (0 to 1) of the sorted values.
double percentile(std::vector<double> v, double p);

struct Usage {
  double cpuUs = 0;  // user + sys, all threads
  long voluntary = 0;
  long involuntary = 0;
};
Usage usage();

// The pauses that linePauseLateness waits first and does not count.
constexpr int kLinePauseWarmUps = 8;
// `samples` pauses of 100 ms waited out as a session's transmit worker waits out a command
// line's pause (telnet::waitUntilDue), after kLinePauseWarmUps uncounted ones from which it
// learns the machine's wake-up time, as a session does from its first lines. Each counted
// pause's lateness past its due time, in us.
std::vector<double> linePauseLateness(int samples);

// A "Name:   value kB" field of /proc/self/status, in kB; -1 when there is none.
long statusKb(const char* field);

// Open file descriptors of this process (sockets, pipes, files).
long openDescriptors();

// Voluntary context switches and on-CPU time of one thread of this process.
struct ThreadFigures {
  std::string name;
  long voluntary = 0;
  double cpuUs = 0;  // user + sys (schedstat)
};
std::vector<ThreadFigures> threadFigures();
long switchesOf(const std::vector<ThreadFigures>& all, const std::string& name);
double cpuOf(const std::vector<ThreadFigures>& all, const std::string& name);
long countNamed(const std::vector<ThreadFigures>& all, const std::string& name);

// The caller's thread, as /proc names it (the program's name).
std::string ownThreadName();

[[noreturn]] void fail(const std::string& program, const std::string& what);

// camsim as a child process with `arguments` and a password file of its own, stopped with
// SIGTERM when this goes. `cpus` (a taskset list such as "2-7", or empty) is the set of
// processors camsim runs on, so that its work can be kept off the processors measured.
class CamsimProcess {
 public:
  CamsimProcess(const std::string& path, std::vector<std::string> arguments,
                const std::string& password, const std::string& cpus = "");
  ~CamsimProcess();
  CamsimProcess(const CamsimProcess&) = delete;
  CamsimProcess& operator=(const CamsimProcess&) = delete;

  const std::string& passwordFile() const { return passwordFile_; }

 private:
  pid_t pid_ = -1;
  std::string passwordFile_;
  std::thread drain_;
};

// "127.a.b.c" moved on by `offset` addresses.
std::string addressPlus(const std::string& first, unsigned offset);

}  // namespace bench
