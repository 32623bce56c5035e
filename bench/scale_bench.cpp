// Many sessions in one process: handle sessions (camera_sessions.h) against one camsim process
// serving as many cameras (`camsim --cameras N`, its own process, so that its work is not
// counted as this one's), a thread per session, for each N of --sessions:
//   connect all at once; COUNT commands in every session at once; disconnect and destroy all.
// Per N: time per command above the 100 ms pause the library waits before each command line
// (median, p90, over every command of every session), CPU per command (this process's user +
// sys over the command phase / commands), connect-all and disconnect-all times, and what the
// process holds before, during and after: threads (the library's workers by name), open
// descriptors, resident memory (per session: during minus before, / N). Each N runs --runs
// times, each run in a fresh child process with a camsim of its own; the table shows the
// medians. --spread: session i of N starts its commands i/N of a pause late, so that they do
// not all come at once (by default they start together and stay nearly in step, 100 ms apart).
//
// --driver: bench/compare's driver for several cameras at once. Connects one session to each of
// --cameras consecutive addresses from --address (thread per camera), measures ten pauses as
// the transmit worker waits out a line's, prints READY and their median lateness in ns, waits for a
// line on stdin, runs the commands in every session at once, prints "TIMES <ns> ..." (every command
// of every session), waits for a line, disconnects all and exits.
#include <malloc.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camsim.h"
#include "platform/platform.h"
#include "session_fleet.h"

namespace {

using bench::Clock;
using bench::median;

constexpr double kPauseUs = 100000.0;  // the fixed pause before each command line
const char* const kProgram = "scale_bench";

struct Options {
  std::string camsim = CAMSIM_PATH;
  std::string address = camsim::loopbackAddressFor("bench.scale");
  std::string login = "root";
  std::string passwordFile;  // driver mode: camsim's password file
  std::string command = "status";
  std::string camsimCpus;  // processors for camsim, empty: as this process
  std::vector<int> sessions = {1, 16, 64, 256};
  int cameras = 16;  // driver mode
  int commands = 50;
  int runs = 3;
  bool spread = false;  // sessions start their commands spread over one pause
  bool driver = false;
  bool json = false;
};

[[noreturn]] void fail(const std::string& what) { bench::fail(kProgram, what); }

std::vector<std::string> addresses(const std::string& first, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(bench::addressPlus(first, static_cast<unsigned>(i)));
  return out;
}

// What the process holds at one moment.
struct Holdings {
  long threads = 0;
  long workers = 0;  // camera-rx and camera-tx threads
  long descriptors = 0;
  long rssKb = 0;
};

Holdings holdings() {
  const auto threads = bench::threadFigures();
  Holdings h;
  h.threads = static_cast<long>(threads.size());
  h.workers = bench::countNamed(threads, "camera-rx") + bench::countNamed(threads, "camera-tx");
  h.descriptors = bench::openDescriptors();
  h.rssKb = bench::statusKb("VmRSS");
  return h;
}

// One run of one N.
struct Figures {
  int sessions = 0;
  double aboveUs = 0;     // median over all commands
  double aboveP90Us = 0;  // 90th percentile
  double cpuPerCommandUs = 0;
  double connectAllMs = 0;
  double connectMedianMs = 0;  // one session's connect, median
  double disconnectAllMs = 0;
  Holdings before;          // before the session threads exist
  Holdings baseline;        // session threads waiting, no session yet
  Holdings during;          // halfway through the commands
  Holdings connected;       // after the commands, sessions still open (resident memory: the larger)
  Holdings after;           // everything disconnected and destroyed, session threads joined
  long afterTrimRssKb = 0;  // after that, once malloc_trim(0) gave the free heap back
  double rssPerSessionKb = 0;
  // The first session of the process, connected, against none: what the library and the C
  // library set up on first use besides that session. It is ended before the others start,
  // and they reuse some of what it left (its workers' stacks, among others).
  long firstSessionKb = 0;
};

Figures runOnce(const Options& o, int n) {
  const std::string password = "bench-pw";
  const bench::CamsimProcess camera(
      o.camsim, {"--listen", o.address, "--cameras", std::to_string(n), "--login", o.login},
      password, o.camsimCpus);
  Figures f;
  bench::SessionFleet::Setup setup;
  setup.login = o.login;
  setup.password = password;
  setup.command = o.command;
  {
    // First use: what the library and the C library set up once per process.
    setup.addresses = {o.address};
    setup.commands = 1;
    bench::SessionFleet warm(setup);
    const long rssBefore = bench::statusKb("VmRSS");
    for (const auto phase : {bench::SessionFleet::kConnect, bench::SessionFleet::kCommands,
                             bench::SessionFleet::kDisconnect}) {
      if (phase == bench::SessionFleet::kDisconnect) {
        f.firstSessionKb = bench::statusKb("VmRSS") - rssBefore;
      }
      warm.start(phase);
      warm.await(phase);
    }
  }
  f.sessions = n;
  f.before = holdings();
  setup.addresses = addresses(o.address, n);
  setup.commands = o.commands;
  setup.spreadUs = o.spread ? kPauseUs : 0;
  {
    bench::SessionFleet fleet(setup);
    f.baseline = holdings();

    fleet.start(bench::SessionFleet::kConnect);
    f.connectAllMs = fleet.await(bench::SessionFleet::kConnect) / 1000;
    f.connectMedianMs = median(fleet.connectTimes()) / 1000;

    const bench::Usage cpuBefore = bench::usage();
    fleet.start(bench::SessionFleet::kCommands);
    usleep(static_cast<useconds_t>(o.commands * kPauseUs / 2));
    f.during = holdings();
    fleet.await(bench::SessionFleet::kCommands);
    const bench::Usage cpuAfter = bench::usage();
    f.connected = holdings();

    fleet.start(bench::SessionFleet::kDisconnect);
    f.disconnectAllMs = fleet.await(bench::SessionFleet::kDisconnect) / 1000;

    std::vector<double> above = fleet.commandTimes();
    for (double& t : above) t -= kPauseUs;
    f.aboveUs = median(above);
    f.aboveP90Us = bench::percentile(above, 0.9);
    f.cpuPerCommandUs = (cpuAfter.cpuUs - cpuBefore.cpuUs) / static_cast<double>(above.size());
  }
  f.after = holdings();
  // What of that the C library merely keeps as free heap: given back, what is left is held.
  malloc_trim(0);
  f.afterTrimRssKb = bench::statusKb("VmRSS");
  const long rssDuring = std::max(f.during.rssKb, f.connected.rssKb);
  f.rssPerSessionKb = static_cast<double>(rssDuring - f.baseline.rssKb) / n;
  return f;
}

// runOnce in a child process of its own, so that every run starts from a fresh process (what
// an earlier run left in the C library's caches, such as its stacks and heap, is not reused).
Figures runIsolated(const Options& o, int n) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) fail("pipe");
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(pipeFd[0]);
    const Figures f = runOnce(o, n);
    const bool written = write(pipeFd[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    _exit(written ? 0 : 1);
  }
  close(pipeFd[1]);
  Figures f;
  size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&f);
  while (got < sizeof f) {
    const ssize_t r = read(pipeFd[0], bytes + got, sizeof f - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof f || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("the run of " + std::to_string(n) + " sessions failed");
  }
  return f;
}

void printJson(const Figures& f) {
  const auto h = [](const Holdings& x) {
    std::ostringstream s;
    s << "{\"threads\":" << x.threads << ",\"workers\":" << x.workers
      << ",\"descriptors\":" << x.descriptors << ",\"rss_kb\":" << x.rssKb << "}";
    return s.str();
  };
  std::printf(
      "{\"sessions\":%d,\"above_pause_median_us\":%.1f,\"above_pause_p90_us\":%.1f,"
      "\"cpu_per_command_us\":%.1f,\"connect_all_ms\":%.2f,\"connect_median_ms\":%.2f,"
      "\"disconnect_all_ms\":%.2f,\"rss_per_session_kb\":%.1f,\"first_session_kb\":%ld,"
      "\"after_trim_rss_kb\":%ld,\"before\":%"
      "s,\"baseline\":%s,"
      "\"during\":%s,\"connected\":%s,\"after\":%s}\n",
      f.sessions, f.aboveUs, f.aboveP90Us, f.cpuPerCommandUs, f.connectAllMs, f.connectMedianMs,
      f.disconnectAllMs, f.rssPerSessionKb, f.firstSessionKb, f.afterTrimRssKb, h(f.before).c_str(),
      h(f.baseline).c_str(), h(f.during).c_str(), h(f.connected).c_str(), h(f.after).c_str());
  std::fflush(stdout);
}

double medianOf(const std::vector<Figures>& runs,
                const std::function<double(const Figures&)>& get) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(get(f));
  return median(v);
}

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

int runScale(const Options& o) {
  std::vector<std::vector<Figures>> all;
  for (const int n : o.sessions) {
    std::vector<Figures> runs;
    for (int r = 0; r < o.runs; ++r) {
      runs.push_back(runIsolated(o, n));
      const Figures& f = runs.back();
      if (o.json) {
        printJson(f);
      } else {
        std::printf(
            "%d sessions, run %d: above the pause %.1f us (p90 %.1f), CPU %.1f us per command, "
            "connect all %.1f ms, disconnect all %.1f ms; threads %ld/%ld/%ld/%ld (workers "
            "%ld, after %ld), descriptors %ld/%ld/%ld, RSS %ld/%ld/%ld kB (first session %ld kB)\n",
            n, r + 1, f.aboveUs, f.aboveP90Us, f.cpuPerCommandUs, f.connectAllMs, f.disconnectAllMs,
            f.before.threads, f.baseline.threads, f.during.threads, f.after.threads,
            f.during.workers, f.after.workers, f.baseline.descriptors, f.during.descriptors,
            f.after.descriptors, f.baseline.rssKb, std::max(f.during.rssKb, f.connected.rssKb),
            f.after.rssKb, f.firstSessionKb);
        std::fflush(stdout);
      }
    }
    all.push_back(runs);
  }
  if (o.json) return 0;

  std::printf(
      "\n%d commands ('%s') per session, a thread per session%s; %d processors (nproc %ld); "
      "medians of %d run(s)\n",
      o.commands, o.command.c_str(), o.spread ? ", started spread over one pause" : "",
      processors(), sysconf(_SC_NPROCESSORS_ONLN), o.runs);
  std::printf("%8s %12s %9s %12s %9s %11s %11s %22s %18s %20s %9s %24s\n", "sessions",
              "above pause", "x 1", "CPU/command", "x 1", "connect all", "disc. all",
              "threads bef/dur/after", "workers dur/after", "fds base/dur/after", "RSS/sess",
              "RSS base/dur/after/trim kB");
  const double oneAbove = medianOf(all.front(), [](const Figures& f) { return f.aboveUs; });
  const double oneCpu = medianOf(all.front(), [](const Figures& f) { return f.cpuPerCommandUs; });
  bool timeMet = true;
  bool cpuMet = true;
  bool memoryMet = true;
  bool backMet = true;
  for (const auto& runs : all) {
    const auto m = [&](const std::function<double(const Figures&)>& get) {
      return medianOf(runs, get);
    };
    const int n = runs.front().sessions;
    const double above = m([](const Figures& f) { return f.aboveUs; });
    const double cpu = m([](const Figures& f) { return f.cpuPerCommandUs; });
    const double rss = m([](const Figures& f) { return f.rssPerSessionKb; });
    std::printf(
        "%8d %9.1f us %8.2fx %9.1f us %8.2fx %8.1f ms %8.1f ms %8.0f/%.0f/%.0f %12.0f/%.0f "
        "%12.0f/%.0f/%.0f %6.1f kB %10.0f/%.0f/%.0f/%.0f\n",
        n, above, above / oneAbove, cpu, cpu / oneCpu,
        m([](const Figures& f) { return f.connectAllMs; }),
        m([](const Figures& f) { return f.disconnectAllMs; }),
        m([](const Figures& f) { return static_cast<double>(f.before.threads); }),
        m([](const Figures& f) { return static_cast<double>(f.during.threads); }),
        m([](const Figures& f) { return static_cast<double>(f.after.threads); }),
        m([](const Figures& f) { return static_cast<double>(f.during.workers); }),
        m([](const Figures& f) { return static_cast<double>(f.after.workers); }),
        m([](const Figures& f) { return static_cast<double>(f.baseline.descriptors); }),
        m([](const Figures& f) { return static_cast<double>(f.during.descriptors); }),
        m([](const Figures& f) { return static_cast<double>(f.after.descriptors); }), rss,
        m([](const Figures& f) { return static_cast<double>(f.baseline.rssKb); }),
        m([](const Figures& f) {
          return static_cast<double>(std::max(f.during.rssKb, f.connected.rssKb));
        }),
        m([](const Figures& f) { return static_cast<double>(f.after.rssKb); }),
        m([](const Figures& f) { return static_cast<double>(f.afterTrimRssKb); }));
    if (n <= 64) {
      timeMet = timeMet && above <= 1.5 * oneAbove;
      cpuMet = cpuMet && cpu <= 1.5 * oneCpu;
    }
    memoryMet = memoryMet && rss < 256;
    for (const Figures& f : runs) {
      backMet = backMet && f.after.threads == f.before.threads && f.after.workers == 0 &&
                f.after.descriptors == f.baseline.descriptors;
    }
  }
  std::printf(
      "RSS/sess: resident memory with the sessions open minus before them, / N; the first "
      "session of a process, against none, adds %.0f kB (library code paged in, first-use state)\n",
      medianOf(all.front(),
               [](const Figures& f) { return static_cast<double>(f.firstSessionKb); }));
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf("goal: time per command within 1.5x of one session's up to 64 sessions: %s\n",
              verdict(timeMet));
  std::printf("goal: CPU per command within 1.5x of one session's up to 64 sessions: %s\n",
              verdict(cpuMet));
  std::printf("goal: resident memory per session under 256 kB: %s\n", verdict(memoryMet));
  std::printf("goal: threads and descriptors back to where they were, in every run: %s\n",
              verdict(backMet));
  return 0;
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
  bench::SessionFleet::Setup setup;
  setup.addresses = addresses(o.address, o.cameras);
  setup.login = o.login;
  setup.password = readPassword(o.passwordFile);
  setup.command = o.command;
  setup.commands = o.commands;
  bench::SessionFleet fleet(setup);
  fleet.start(bench::SessionFleet::kConnect);
  fleet.await(bench::SessionFleet::kConnect);
  // The pause's own lateness on this machine, for the caller to set apart.
  const std::vector<double> lateUs = bench::linePauseLateness(10);
  std::string line;
  std::cout << "READY " << static_cast<long long>(median(lateUs) * 1000.0) << std::endl;
  if (!std::getline(std::cin, line)) fail("no go from the driver's caller");
  fleet.start(bench::SessionFleet::kCommands);
  fleet.await(bench::SessionFleet::kCommands);
  std::cout << "TIMES";
  for (const double t : fleet.commandTimes())
    std::cout << ' ' << static_cast<long long>(t * 1000.0);
  std::cout << std::endl;
  std::getline(std::cin, line);
  fleet.start(bench::SessionFleet::kDisconnect);
  fleet.await(bench::SessionFleet::kDisconnect);
  return 0;
}

int usageError(const std::string& what) {
  std::cerr << kProgram << ": " << what
            << "\nusage: scale_bench [--sessions N,N,...] [--commands N] [--runs N] "
               "[--command TEXT] [--address IP] [--camsim PATH] [--camsim-cpus LIST] [--spread] "
               "[--json]\n"
               "       scale_bench --driver --address IP --cameras N --password-file FILE "
               "[--login NAME] [--commands N] [--command TEXT]\n";
  return 2;
}

bool parseSessions(const std::string& text, std::vector<int>* out) {
  out->clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const int n = std::atoi(item.c_str());
    if (n < 1 || n > 1024) return false;
    out->push_back(n);
  }
  return !out->empty();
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
      return to >= 1;
    };
    if (a == "--driver") {
      o.driver = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--spread") {
      o.spread = true;
    } else if (!hasValue) {
      return usageError("unknown or incomplete argument '" + a + "'");
    } else if (a == "--sessions") {
      if (!parseSessions(args[++i], &o.sessions)) return usageError("--sessions needs N,N,...");
    } else if (a == "--commands") {
      if (!number(o.commands)) return usageError("--commands needs N >= 1");
    } else if (a == "--runs") {
      if (!number(o.runs)) return usageError("--runs needs N >= 1");
    } else if (a == "--cameras") {
      if (!number(o.cameras)) return usageError("--cameras needs N >= 1");
    } else if (a == "--command") {
      o.command = args[++i];
    } else if (a == "--address") {
      o.address = args[++i];
    } else if (a == "--camsim") {
      o.camsim = args[++i];
    } else if (a == "--camsim-cpus") {
      o.camsimCpus = args[++i];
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
  return runScale(o);
}
