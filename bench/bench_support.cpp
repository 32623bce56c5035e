#include "bench_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "platform/platform.h"
#include "telnet/due_time_wait.h"

namespace bench {

double usSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

std::vector<double> linePauseLateness(int samples) {
  static_assert(kLinePauseWarmUps == telnet::WakeLead::kSamples);
  std::vector<double> lateUs;
  const platform::Handle never = platform::createEvent();
  if (never == nullptr) return lateUs;
  telnet::WakeLead lead;
  for (int i = 0; i < kLinePauseWarmUps + samples; ++i) {
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(100);
    telnet::waitUntilDue(never, due, lead);
    if (i >= kLinePauseWarmUps) lateUs.push_back(usSince(due));
  }
  platform::closeHandle(never);
  return lateUs;
}

Usage usage() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  Usage u;
  u.cpuUs = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
            static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  u.voluntary = r.ru_nvcsw;
  u.involuntary = r.ru_nivcsw;
  return u;
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
  }
  return -1;
}

long openDescriptors() {
  long count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory stream itself
}

std::vector<ThreadFigures> threadFigures() {
  std::vector<ThreadFigures> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    ThreadFigures t;
    std::ifstream comm(base + "/comm");
    std::getline(comm, t.name);
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        t.voluntary = std::strtol(line.c_str() + 24, nullptr, 10);
      }
    }
    std::ifstream schedstat(base + "/schedstat");
    long long onCpuNs = 0;
    if (schedstat >> onCpuNs) t.cpuUs = static_cast<double>(onCpuNs) / 1000.0;
    out.push_back(t);
  }
  closedir(dir);
  return out;
}

long switchesOf(const std::vector<ThreadFigures>& all, const std::string& name) {
  long sum = 0;
  for (const auto& t : all) {
    if (t.name == name) sum += t.voluntary;
  }
  return sum;
}

double cpuOf(const std::vector<ThreadFigures>& all, const std::string& name) {
  double sum = 0;
  for (const auto& t : all) {
    if (t.name == name) sum += t.cpuUs;
  }
  return sum;
}

long countNamed(const std::vector<ThreadFigures>& all, const std::string& name) {
  return static_cast<long>(std::count_if(all.begin(), all.end(),
                                         [&](const ThreadFigures& t) { return t.name == name; }));
}

std::string ownThreadName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

void fail(const std::string& program, const std::string& what) {
  std::cerr << program << ": " << what << "\n";
  std::exit(1);
}

namespace {

// The processors of a taskset list ("2-7", "0,2,4-5"); false for a malformed one.
bool parseCpus(const std::string& list, cpu_set_t* set) {
  CPU_ZERO(set);
  size_t at = 0;
  while (at < list.size()) {
    char* end = nullptr;
    const long first = std::strtol(list.c_str() + at, &end, 10);
    long last = first;
    if (end == list.c_str() + at || first < 0) return false;
    at = static_cast<size_t>(end - list.c_str());
    if (at < list.size() && list[at] == '-') {
      last = std::strtol(list.c_str() + at + 1, &end, 10);
      if (last < first) return false;
      at = static_cast<size_t>(end - list.c_str());
    }
    for (long cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, set);
    if (at < list.size() && list[at] != ',') return false;
    if (at < list.size()) ++at;
  }
  return CPU_COUNT(set) > 0;
}

}  // namespace

CamsimProcess::CamsimProcess(const std::string& path, std::vector<std::string> arguments,
                             const std::string& password, const std::string& cpus) {
  char file[] = "/tmp/camsim-bench-XXXXXX";
  const int fd = mkstemp(file);
  if (fd < 0) fail("bench", "cannot create the password file");
  passwordFile_ = file;
  const std::string line = password + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    fail("bench", "write");
  }
  close(fd);
  cpu_set_t cpuSet;
  if (!cpus.empty() && !parseCpus(cpus, &cpuSet)) fail("bench", "bad processor list " + cpus);

  arguments.insert(arguments.begin(), {path, "--password-file", passwordFile_});
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFd[2];
  if (pipe(pipeFd) != 0) fail("bench", "pipe");
  pid_ = fork();
  if (pid_ < 0) fail("bench", "fork");
  if (pid_ == 0) {
    if (!cpus.empty()) sched_setaffinity(0, sizeof cpuSet, &cpuSet);
    dup2(pipeFd[1], STDERR_FILENO);
    close(pipeFd[0]);
    close(pipeFd[1]);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFd[1]);
  // camsim says "listening" once it has bound its addresses (or why it could not): with
  // several cameras one line each, the last one ends with the last address.
  std::string said;
  char c = 0;
  while (said.find("listening") == std::string::npos && read(pipeFd[0], &c, 1) == 1) said += c;
  if (said.find("listening") == std::string::npos) fail("bench", "camsim did not start: " + said);
  // Drain the rest of its output in the background so camsim never blocks on it.
  drain_ = std::thread([fd = pipeFd[0]] {
    char buffer[256];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  });
}

CamsimProcess::~CamsimProcess() {
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  drain_.join();
  unlink(passwordFile_.c_str());
}

std::string addressPlus(const std::string& first, unsigned offset) {
  in_addr address{};
  if (inet_pton(AF_INET, first.c_str(), &address) != 1) fail("bench", "bad address " + first);
  address.s_addr = htonl(ntohl(address.s_addr) + offset);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace bench
