// End-to-end benchmark: the library's three functions against the camsim executable on
// loopback, port 23. camsim runs as a separate process, so every figure of this process
// (CPU, context switches, memory) is the library's and its host's alone.
//
// Measures: the overshoot of the pause before each command line (the transmit worker's wait
// until the line is due) and of sleepMs(100) (the pause before bye), connect time,
// per-command time (and the part above the 100 ms pause), CPU per command of the whole
// process, voluntary context switches of an idle open session, resident memory.
//
// --driver: the compare script's driver. Connects to an already running camsim, measures
// ten pauses as the transmit worker waits out a line's, prints READY and their median
// lateness in ns, waits for a line on stdin, runs the commands, prints "TIMES <ns> ...",
// waits for a line, disconnects and exits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "camera_control.h"
#include "camsim.h"
#include "platform/platform.h"

namespace {

using bench::Clock;
using bench::median;
using bench::percentile;
using bench::statusKb;
using bench::usage;
using bench::Usage;
using bench::usSince;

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

[[noreturn]] void fail(const std::string& what) { bench::fail("e2e_bench", what); }

// camsim as a child process on the benchmark's address.
class CamsimProcess {
 public:
  CamsimProcess(const Options& o, const std::string& password)
      : process_(o.camsim, {"--listen", o.address, "--login", o.login}, password) {}

 private:
  bench::CamsimProcess process_;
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
  const std::vector<double> lateUs = bench::linePauseLateness(10);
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

  // The pause before a command line, as the transmit worker waits it out.
  const Usage pauseBefore = usage();
  const std::vector<double> overshoot = bench::linePauseLateness(o.pauseSamples);
  const Usage pauseAfter = usage();
  // The pause before bye: sleepMs(100) on the caller's thread.
  std::vector<double> sleepOvershoot;
  for (int i = 0; i < o.pauseSamples; ++i) {
    const auto start = Clock::now();
    platform::sleepMs(100);
    sleepOvershoot.push_back(usSince(start) - kPauseUs);
  }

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
  const long fdsBeforeCommands = bench::openDescriptors();
  const std::string caller = bench::ownThreadName();
  const auto threadsBeforeCommands = bench::threadFigures();
  const Usage before = usage();
  const std::vector<double> commandUs = runCommands(o);
  const Usage after = usage();
  const auto threadsAfterCommands = bench::threadFigures();
  const long fdsAfterCommands = bench::openDescriptors();
  const auto perCommand = [&](const std::string& name) {
    return (bench::cpuOf(threadsAfterCommands, name) - bench::cpuOf(threadsBeforeCommands, name)) /
           o.commands;
  };
  const auto switchesPerCommandOf = [&](const std::string& name) {
    return static_cast<double>(bench::switchesOf(threadsAfterCommands, name) -
                               bench::switchesOf(threadsBeforeCommands, name)) /
           o.commands;
  };
  std::vector<double> aboveUs;
  for (const double t : commandUs) aboveUs.push_back(t - kPauseUs);

  // Idle open session: no call in progress, workers waiting on the socket and the event.
  const long rssSession = statusKb("VmRSS");  // after the commands
  const auto threadsBefore = bench::threadFigures();
  const Usage idleBefore = usage();
  std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
  const Usage idleAfter = usage();
  const auto threadsAfter = bench::threadFigures();
  const long rxIdle =
      bench::switchesOf(threadsAfter, "camera-rx") - bench::switchesOf(threadsBefore, "camera-rx");
  const long txIdle =
      bench::switchesOf(threadsAfter, "camera-tx") - bench::switchesOf(threadsBefore, "camera-tx");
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
  const double pauseCpu =
      (pauseAfter.cpuUs - pauseBefore.cpuUs) / (o.pauseSamples + bench::kLinePauseWarmUps);

  if (o.json) {
    std::printf(
        "{\"pause_overshoot_p50_us\":%.1f,\"pause_overshoot_p99_us\":%.1f,\"pause_cpu_us\":%.1f,"
        "\"sleep_overshoot_p50_us\":%.1f,"
        "\"connect_median_ms\":%.3f,\"command_median_ms\":%.3f,\"above_pause_median_us\":%.1f,"
        "\"above_pause_p90_us\":%.1f,\"cpu_per_command_us\":%.1f,\"switches_per_command\":%.2f,"
        "\"idle_seconds\":%d,\"idle_process_voluntary\":%ld,\"idle_rx\":%ld,\"idle_tx\":%ld,"
        "\"rss_start_kb\":%ld,\"rss_session_kb\":%ld,\"rss_end_kb\":%ld,\"hwm_kb\":%ld,"
        "\"cpu_caller_us\":%.1f,\"cpu_rx_us\":%.1f,\"cpu_tx_us\":%.1f,"
        "\"switches_caller\":%.2f,\"switches_rx\":%.2f,\"switches_tx\":%.2f,"
        "\"rss_before_commands_kb\":%ld,\"fds_before_commands\":%ld,\"fds_after_commands\":%ld}\n",
        median(overshoot), percentile(overshoot, 0.99), pauseCpu, median(sleepOvershoot),
        median(connectUs) / 1000, median(commandUs) / 1000, median(aboveUs),
        percentile(aboveUs, 0.9), cpuPerCommand, switchesPerCommand, o.idleSeconds, processIdle,
        rxIdle, txIdle, rssStart, rssSession, rssEnd, hwm, perCommand(caller),
        perCommand("camera-rx"), perCommand("camera-tx"), switchesPerCommandOf(caller),
        switchesPerCommandOf("camera-rx"), switchesPerCommandOf("camera-tx"), rssBeforeCommands,
        fdsBeforeCommands, fdsAfterCommands);
    return 0;
  }
  std::printf("camsim: separate process on %s:23; command '%s'\n", o.address.c_str(),
              o.command.c_str());
  std::printf(
      "pause before a command line (the transmit worker's wait until due): overshoot median "
      "%.1f us, p99 %.1f us, CPU %.1f us per pause (%d samples)\n",
      median(overshoot), percentile(overshoot, 0.99), pauseCpu, o.pauseSamples);
  std::printf("pause before bye, sleepMs(100): overshoot median %.1f us, p99 %.1f us\n",
              median(sleepOvershoot), percentile(sleepOvershoot, 0.99));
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
  const long fdsBefore = bench::openDescriptors();
  const size_t threadsBefore = bench::threadFigures().size();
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
              rssBefore, statusKb("VmRSS"), fdsBefore, bench::openDescriptors(), threadsBefore,
              bench::threadFigures().size());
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
