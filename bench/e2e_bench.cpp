// End-to-end benchmark: the library's three functions against the camsim executable on
// loopback, port 23. camsim runs as a separate process, so every figure of this process
// (CPU, context switches, memory) is the library's and its host's alone.
//
// Measures: sleepMs(100) overshoot (the pause before each command line), connect time,
// per-command time (and the part above the 100 ms pause), CPU per command of the whole
// process, voluntary context switches of an idle open session, resident memory.
//
// --driver: the compare script's driver. Connects to an already running camsim, measures
// ten pauses, prints READY and their median lateness in ns, waits for a line on stdin, runs the
// commands, prints "TIMES <ns> ...", waits for a line, disconnects and exits.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_control.h"
#include "camsim.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 5000;
constexpr double kPauseUs = 100000.0;  // the fixed pause before each command line

struct Options {
  std::string camsim = CAMSIM_PATH;
  std::string address = camsim::loopbackAddressFor("bench.e2e");
  std::string login = "root";
  std::string passwordFile;  // driver mode: camsim's password file
  std::string command = "status";
  int commands = 200;
  int connects = 5;
  int idleSeconds = 10;
  int cycles = 0;  // > 0: only connect and disconnect, that many times
  int pauseSamples = 20;
  bool driver = false;
  bool json = false;
};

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

struct Usage {
  double cpuUs = 0;  // user + sys, all threads
  long voluntary = 0;
  long involuntary = 0;
};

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

// A "Name:   value kB" field of /proc/self/status, in kB.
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

// Voluntary context switches and on-CPU time per thread of this process, by thread name.
struct ThreadSwitches {
  std::string name;
  long voluntary = 0;
  double cpuUs = 0;  // user + sys (schedstat)
};
std::vector<ThreadSwitches> threadSwitches() {
  std::vector<ThreadSwitches> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    ThreadSwitches t;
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

long switchesOf(const std::vector<ThreadSwitches>& all, const std::string& name) {
  long sum = 0;
  for (const auto& t : all) {
    if (t.name == name) sum += t.voluntary;
  }
  return sum;
}

double cpuOf(const std::vector<ThreadSwitches>& all, const std::string& name) {
  double sum = 0;
  for (const auto& t : all) {
    if (t.name == name) sum += t.cpuUs;
  }
  return sum;
}

// Open file descriptors of this process (sockets, pipes, files).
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

// The caller's thread, as /proc names it (the program's name).
std::string ownThreadName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "e2e_bench: " << what << "\n";
  std::exit(1);
}

// camsim as a child process, stopped with SIGTERM when this goes.
class CamsimProcess {
 public:
  CamsimProcess(const Options& o, const std::string& password) {
    char path[] = "/tmp/camsim-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) fail("cannot create the password file");
    passwordFile_ = path;
    const std::string line = password + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fail("write");
    close(fd);

    int pipeFd[2];
    if (pipe(pipeFd) != 0) fail("pipe");
    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
      dup2(pipeFd[1], STDERR_FILENO);
      close(pipeFd[0]);
      close(pipeFd[1]);
      execl(o.camsim.c_str(), o.camsim.c_str(), "--listen", o.address.c_str(), "--login",
            o.login.c_str(), "--password-file", passwordFile_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFd[1]);
    // camsim says "listening" once it has bound the address (or why it could not).
    std::string said;
    char c = 0;
    while (said.find("listening") == std::string::npos && read(pipeFd[0], &c, 1) == 1) said += c;
    if (said.find("listening") == std::string::npos) fail("camsim did not start: " + said);
    // Drain the rest of its output in the background so camsim never blocks on it.
    drain_ = std::thread([fd = pipeFd[0]] {
      char buffer[256];
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
    });
  }
  ~CamsimProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    drain_.join();
    unlink(passwordFile_.c_str());
  }
  CamsimProcess(const CamsimProcess&) = delete;
  CamsimProcess& operator=(const CamsimProcess&) = delete;

 private:
  pid_t pid_ = -1;
  std::string passwordFile_;
  std::thread drain_;
};

char gMessage[CAMERA_MESSAGE_SIZE];

double connectOnce(const Options& o, const std::string& password) {
  int wsa = 0;
  const auto start = Clock::now();
  const int rc = _camera_connect(o.address.c_str(), CAMERA_TELNET_PORT, &wsa, gMessage,
                                 o.login.c_str(), password.c_str(), kTimeoutMs);
  const double us = usSince(start);
  if (rc != 0) fail("connect returned " + std::to_string(rc) + ": " + gMessage);
  return us;
}

void disconnectOnce() {
  int wsa = 0;
  const int rc = _camera_disconnect(&wsa, gMessage, kTimeoutMs);
  if (rc != 0) fail("disconnect returned " + std::to_string(rc) + ": " + gMessage);
}

std::vector<double> runCommands(const Options& o) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(o.commands));
  for (int i = 0; i < o.commands; ++i) {
    const auto start = Clock::now();
    const int rc = _camera_cmd(o.command.c_str(), gMessage, kTimeoutMs);
    us.push_back(usSince(start));
    if (rc != 0) fail("command returned " + std::to_string(rc) + ": " + gMessage);
  }
  return us;
}

std::string readPassword(const std::string& file) {
  std::ifstream in(file);
  std::string password;
  if (!std::getline(in, password) || password.empty()) fail("no password in " + file);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) {
    password.pop_back();
  }
  return password;
}

int runDriver(const Options& o) {
  const std::string password = readPassword(o.passwordFile);
  connectOnce(o, password);
  // The pause's own lateness on this machine, for the caller to set apart.
  std::vector<double> lateUs;
  for (int i = 0; i < 10; ++i) {
    const auto start = Clock::now();
    platform::sleepMs(100);
    lateUs.push_back(usSince(start) - kPauseUs);
  }
  std::string line;
  std::cout << "READY " << static_cast<long long>(median(lateUs) * 1000.0) << std::endl;
  if (!std::getline(std::cin, line)) fail("no go from the driver's caller");
  const std::vector<double> us = runCommands(o);
  std::cout << "TIMES";
  for (const double t : us) std::cout << ' ' << static_cast<long long>(t * 1000.0);
  std::cout << std::endl;
  std::getline(std::cin, line);
  disconnectOnce();
  return 0;
}

int runBench(const Options& o) {
  const std::string password = "bench-pw";
  const CamsimProcess camera(o, password);
  const long rssStart = statusKb("VmRSS");

  // The pause: sleepMs(100) as the command path calls it.
  std::vector<double> overshoot;
  const Usage pauseBefore = usage();
  for (int i = 0; i < o.pauseSamples; ++i) {
    const auto start = Clock::now();
    platform::sleepMs(100);
    overshoot.push_back(usSince(start) - kPauseUs);
  }
  const Usage pauseAfter = usage();

  std::vector<double> connectUs;
  for (int i = 0; i < o.connects; ++i) {
    connectUs.push_back(connectOnce(o, password));
    disconnectOnce();
  }
  connectUs.push_back(connectOnce(o, password));

  Options warm = o;  // a few commands first, so that first-use costs are not counted
  warm.commands = 5;
  runCommands(warm);
  const long rssBeforeCommands = statusKb("VmRSS");
  const long fdsBeforeCommands = openDescriptors();
  const std::string caller = ownThreadName();
  const auto threadsBeforeCommands = threadSwitches();
  const Usage before = usage();
  const std::vector<double> commandUs = runCommands(o);
  const Usage after = usage();
  const auto threadsAfterCommands = threadSwitches();
  const long fdsAfterCommands = openDescriptors();
  const auto perCommand = [&](const std::string& name) {
    return (cpuOf(threadsAfterCommands, name) - cpuOf(threadsBeforeCommands, name)) / o.commands;
  };
  const auto switchesPerCommandOf = [&](const std::string& name) {
    return static_cast<double>(switchesOf(threadsAfterCommands, name) -
                               switchesOf(threadsBeforeCommands, name)) /
           o.commands;
  };
  std::vector<double> aboveUs;
  for (const double t : commandUs) aboveUs.push_back(t - kPauseUs);

  // Idle open session: no call in progress, workers waiting on the socket and the event.
  const long rssSession = statusKb("VmRSS");  // after the commands
  const auto threadsBefore = threadSwitches();
  const Usage idleBefore = usage();
  std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
  const Usage idleAfter = usage();
  const auto threadsAfter = threadSwitches();
  const long rxIdle =
      switchesOf(threadsAfter, "camera-rx") - switchesOf(threadsBefore, "camera-rx");
  const long txIdle =
      switchesOf(threadsAfter, "camera-tx") - switchesOf(threadsBefore, "camera-tx");
  // The measuring thread's own sleep is one voluntary switch.
  const long processIdle = idleAfter.voluntary - idleBefore.voluntary - 1;

  disconnectOnce();
  const long rssEnd = statusKb("VmRSS");
  const long hwm = statusKb("VmHWM");

  const double n = static_cast<double>(o.commands);
  const double cpuPerCommand = (after.cpuUs - before.cpuUs) / n;
  const double switchesPerCommand = static_cast<double>(after.voluntary - before.voluntary +
                                                        after.involuntary - before.involuntary) /
                                    n;
  const double pauseCpu = (pauseAfter.cpuUs - pauseBefore.cpuUs) / o.pauseSamples;

  if (o.json) {
    std::printf(
        "{\"pause_overshoot_p50_us\":%.1f,\"pause_overshoot_p99_us\":%.1f,\"pause_cpu_us\":%.1f,"
        "\"connect_median_ms\":%.3f,\"command_median_ms\":%.3f,\"above_pause_median_us\":%.1f,"
        "\"above_pause_p90_us\":%.1f,\"cpu_per_command_us\":%.1f,\"switches_per_command\":%.2f,"
        "\"idle_seconds\":%d,\"idle_process_voluntary\":%ld,\"idle_rx\":%ld,\"idle_tx\":%ld,"
        "\"rss_start_kb\":%ld,\"rss_session_kb\":%ld,\"rss_end_kb\":%ld,\"hwm_kb\":%ld,"
        "\"cpu_caller_us\":%.1f,\"cpu_rx_us\":%.1f,\"cpu_tx_us\":%.1f,"
        "\"switches_caller\":%.2f,\"switches_rx\":%.2f,\"switches_tx\":%.2f,"
        "\"rss_before_commands_kb\":%ld,\"fds_before_commands\":%ld,\"fds_after_commands\":%ld}\n",
        median(overshoot), percentile(overshoot, 0.99), pauseCpu, median(connectUs) / 1000,
        median(commandUs) / 1000, median(aboveUs), percentile(aboveUs, 0.9), cpuPerCommand,
        switchesPerCommand, o.idleSeconds, processIdle, rxIdle, txIdle, rssStart, rssSession,
        rssEnd, hwm, perCommand(caller), perCommand("camera-rx"), perCommand("camera-tx"),
        switchesPerCommandOf(caller), switchesPerCommandOf("camera-rx"),
        switchesPerCommandOf("camera-tx"), rssBeforeCommands, fdsBeforeCommands, fdsAfterCommands);
    return 0;
  }
  std::printf("camsim: separate process on %s:23; command '%s'\n", o.address.c_str(),
              o.command.c_str());
  std::printf(
      "pause sleepMs(100): overshoot median %.1f us, p99 %.1f us, CPU %.1f us per pause (%d "
      "samples)\n",
      median(overshoot), percentile(overshoot, 0.99), pauseCpu, o.pauseSamples);
  std::printf("connect: median %.3f ms (%zu connects)\n", median(connectUs) / 1000,
              connectUs.size());
  std::printf(
      "command: median %.3f ms; above the 100 ms pause: median %.1f us, p90 %.1f us (%d "
      "commands)\n",
      median(commandUs) / 1000, median(aboveUs), percentile(aboveUs, 0.9), o.commands);
  std::printf(
      "CPU per command (user+sys, all threads): %.1f us; context switches per command %.2f\n",
      cpuPerCommand, switchesPerCommand);
  std::printf(
      "per command, by thread: CPU caller %.1f us, camera-rx %.1f us, camera-tx %.1f us; "
      "voluntary switches caller %.2f, camera-rx %.2f, camera-tx %.2f\n",
      perCommand(caller), perCommand("camera-rx"), perCommand("camera-tx"),
      switchesPerCommandOf(caller), switchesPerCommandOf("camera-rx"),
      switchesPerCommandOf("camera-tx"));
  std::printf("over the commands: resident memory %ld -> %ld kB, open descriptors %ld -> %ld\n",
              rssBeforeCommands, rssSession, fdsBeforeCommands, fdsAfterCommands);
  std::printf(
      "idle open session, %d s: voluntary switches: process %ld (measuring thread's own sleep "
      "excluded), camera-rx %ld, camera-tx %ld\n",
      o.idleSeconds, processIdle, rxIdle, txIdle);
  std::printf(
      "resident memory: %ld kB before connect, %ld kB in session, %ld kB after disconnect, peak "
      "%ld kB\n",
      rssStart, rssSession, rssEnd, hwm);
  return 0;
}

// Sessions one after another: connect and disconnect times of the first and the last
// hundred cycles, and what the process holds before and after.
int runCycles(const Options& o) {
  const std::string password = "bench-pw";
  const CamsimProcess camera(o, password);
  connectOnce(o, password);  // first-use costs
  disconnectOnce();
  const long rssBefore = statusKb("VmRSS");
  const long fdsBefore = openDescriptors();
  const size_t threadsBefore = threadSwitches().size();
  std::vector<double> connectUs;
  std::vector<double> disconnectUs;
  for (int i = 0; i < o.cycles; ++i) {
    connectUs.push_back(connectOnce(o, password));
    const auto start = Clock::now();
    disconnectOnce();
    disconnectUs.push_back(usSince(start));
  }
  const size_t window = std::min<size_t>(100, connectUs.size());
  const auto first = [&](const std::vector<double>& v) {
    return median(std::vector<double>(v.begin(), v.begin() + static_cast<long>(window)));
  };
  const auto last = [&](const std::vector<double>& v) {
    return median(std::vector<double>(v.end() - static_cast<long>(window), v.end()));
  };
  std::printf(
      "%d sessions one after another (medians of the first / last %zu): connect %.3f / "
      "%.3f ms, disconnect %.3f / %.3f ms\n",
      o.cycles, window, first(connectUs) / 1000, last(connectUs) / 1000, first(disconnectUs) / 1000,
      last(disconnectUs) / 1000);
  std::printf("resident memory %ld -> %ld kB, open descriptors %ld -> %ld, threads %zu -> %zu\n",
              rssBefore, statusKb("VmRSS"), fdsBefore, openDescriptors(), threadsBefore,
              threadSwitches().size());
  return 0;
}

int usageError(const std::string& what) {
  std::cerr << "e2e_bench: " << what
            << "\nusage: e2e_bench [--commands N] [--connects N] [--idle-seconds S] "
               "[--pause-samples N] [--command TEXT] [--address IP] [--camsim PATH] [--json]\n"
               "       e2e_bench --cycles N (N sessions one after another)\n"
               "       e2e_bench --driver --address IP --password-file FILE [--login NAME] "
               "[--commands N] [--command TEXT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    const auto number = [&](int& to) {
      to = std::atoi(args[++i].c_str());
      return to >= 0;
    };
    if (a == "--driver") {
      o.driver = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (!hasValue) {
      return usageError("unknown or incomplete argument '" + a + "'");
    } else if (a == "--commands") {
      if (!number(o.commands) || o.commands < 1) return usageError("--commands needs N >= 1");
    } else if (a == "--connects") {
      if (!number(o.connects)) return usageError("--connects needs N >= 0");
    } else if (a == "--cycles") {
      if (!number(o.cycles) || o.cycles < 1) return usageError("--cycles needs N >= 1");
    } else if (a == "--idle-seconds") {
      if (!number(o.idleSeconds)) return usageError("--idle-seconds needs S >= 0");
    } else if (a == "--pause-samples") {
      if (!number(o.pauseSamples) || o.pauseSamples < 1)
        return usageError("--pause-samples needs N >= 1");
    } else if (a == "--command") {
      o.command = args[++i];
    } else if (a == "--address") {
      o.address = args[++i];
    } else if (a == "--camsim") {
      o.camsim = args[++i];
    } else if (a == "--login") {
      o.login = args[++i];
    } else if (a == "--password-file") {
      o.passwordFile = args[++i];
    } else {
      return usageError("unknown argument '" + a + "'");
    }
  }
  if (o.driver) {
    if (o.passwordFile.empty()) return usageError("--driver needs --password-file");
    return runDriver(o);
  }
  if (o.cycles > 0) return runCycles(o);
  return runBench(o);
}
