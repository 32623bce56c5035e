#include "telnetd_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace interop {
namespace {

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The umask may have narrowed the mode; the password file must be 0600 exactly.
  const bool moded = fchmod(fd, mode) == 0;
  close(fd);
  if (!written || !moded) throw std::runtime_error("cannot write " + path);
}

std::string randomPassword() {
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string password = "pw-";
  for (int i = 0; i < 16; ++i) password += "0123456789abcdef"[digit(random)];
  return password;
}

int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Session id of a process (field 6 of /proc/PID/stat), or -1 when it is gone.
pid_t sessionOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  const size_t close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  pid_t parent = 0, group = 0, session = -1;
  fields >> state >> parent >> group >> session;
  return fields ? session : -1;
}

}  // namespace

TelnetdService::TelnetdService(const std::string& stack, const std::string& address,
                               const std::string& login) {
  try {
    start(stack, address, login);
  } catch (...) {
    stop();  // the destructor does not run for an object that was never made
    throw;
  }
}

void TelnetdService::start(const std::string& stack, const std::string& address,
                           const std::string& login) {
  char dirTemplate[] = "/tmp/camera-interop-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = dirTemplate;
  password_ = randomPassword();
  writeFile(dir_ + "/password", password_ + "\n", 0600);

  int logPipe[2];
  if (pipe2(logPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string serve = std::string(INTEROP_SOURCE_DIR) + "/serve.sh";
  const pid_t parent = getpid();
  socat_ = fork();
  if (socat_ == 0) {
    setpgid(0, 0);
    // Should this process die without its destructors (a crash, ctest's time limit), socat
    // still goes: it ends its telnetd children, and telnetd hangs up the login's pty.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(logPipe[1], 2);
    // serve.sh becomes socat, so this process is socat's.
    execl("/bin/bash", "bash", serve.c_str(), stack.c_str(), address.c_str(), dir_.c_str(),
          login.c_str(), static_cast<char*>(nullptr));
    const char failed[] = "cannot run /bin/bash (Debian package bash)\n";
    [[maybe_unused]] const ssize_t reported = write(2, failed, sizeof failed - 1);
    _exit(127);
  }
  close(logPipe[1]);
  logFd_ = logPipe[0];
  if (socat_ < 0) throw std::runtime_error("fork failed");
  setpgid(socat_, socat_);  // also here, so that the group exists before any kill below
  fcntl(logFd_, F_SETFL, O_NONBLOCK);

  // Ready once socat reports that it listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log_.find("listening on") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{logFd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error("socat did not listen on " + address + ":23 (" + stack +
                               "): " + log());
    }
    const size_t before = log_.size();
    log();
    if (log_.size() == before) {
      throw std::runtime_error("the " + stack + " service ended before listening on " + address +
                               ":23: " + log_);
    }
  }
}

TelnetdService::~TelnetdService() { stop(); }

void TelnetdService::stop() {
  // The login programs run in sessions of their own (telnetd's pty): end every process of
  // those sessions (login, shell, app_main), then socat and the telnetd processes it forked.
  const std::vector<pid_t> leaders = logins();
  if (!leaders.empty()) {
    if (DIR* procs = opendir("/proc")) {
      while (dirent* entry = readdir(procs)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        const pid_t session = sessionOf(static_cast<pid_t>(pid));
        for (pid_t leader : leaders) {
          if (session == leader) kill(static_cast<pid_t>(pid), SIGKILL);
        }
      }
      closedir(procs);
    }
  }
  if (socat_ > 0) {
    kill(-socat_, SIGTERM);
    if (!waitForExit(socat_, std::chrono::seconds(3))) kill(-socat_, SIGKILL);
    waitpid(socat_, nullptr, 0);
    kill(-socat_, SIGKILL);  // telnetd processes still in the group
    socat_ = -1;
  }
  if (logFd_ >= 0) close(logFd_);
  logFd_ = -1;
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  dir_.clear();
}

std::vector<pid_t> TelnetdService::recorded(const std::string& prefix) const {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/state", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) pids.push_back(std::atoi(name.c_str() + prefix.size()));
  }
  return pids;
}

std::vector<pid_t> TelnetdService::logins() const { return recorded("login-"); }

std::vector<std::string> TelnetdService::events() const {
  std::ifstream file(dir_ + "/state/events");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool TelnetdService::waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const int fd = pidfdOpen(pid);
  if (fd < 0) return errno == ESRCH;
  pollfd ended{fd, POLLIN, 0};
  const bool done = poll(&ended, 1, static_cast<int>(limit.count())) == 1;
  close(fd);
  return done;
}

std::string TelnetdService::log() {
  char chunk[4096];
  for (ssize_t n; logFd_ >= 0 && (n = read(logFd_, chunk, sizeof chunk)) > 0;) {
    log_.append(chunk, static_cast<size_t>(n));
  }
  return log_;
}

}  // namespace interop
