// A C host with SIGPIPE's default action, tracing to a FIFO whose reader goes away or stops
// reading while the session runs: the host lives on, its calls return as without the trace,
// and it ends when it means to, also when it exits with the trace's writer still waiting for
// the reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "camsim.h"
#include "temporary_path.h"
#include "trace/session_trace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Reader { Leaves, StopsReading };

struct HostCase {
  const char* name;
  Reader reader;  // what the trace's reader does once the host has connected
  const char* command;
  const char* count;
  const char* ending;  // the host's: "disconnect" or "exit" (with the session open)
};

class TraceFifoHost : public testing::TestWithParam<HostCase> {};

TEST_P(TraceFifoHost, HostWithDefaultSigpipeLivesOnAndEnds) {
  const HostCase& c = GetParam();
  camsim::Scenario scenario;
  scenario.login = "root";
  scenario.password = "pipe-pw";
  const std::string address = camsim::loopbackAddressFor(std::string("TraceFifoHost.") + c.name);
  camsim::Server camera(address, scenario);
  const fs::path fifo = temporaryPath("camera_trace_vanished_" + address + ".fifo");
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  int toHost[2];
  int fromHost[2];
  ASSERT_EQ(pipe(toHost), 0);
  ASSERT_EQ(pipe(fromHost), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHost[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromHost[1], 1);
  posix_spawn_file_actions_addclose(&actions, toHost[1]);
  posix_spawn_file_actions_addclose(&actions, fromHost[0]);
  posix_spawn_file_actions_addclose(&actions, reader);
  ASSERT_EQ(setenv(trace::kVariable, fifo.c_str(), 1), 0);
  const char* argv[] = {SIGPIPE_HOST, address.c_str(), "root",   "pipe-pw",
                        c.command,    c.count,         c.ending, nullptr};
  pid_t host = 0;
  const int spawned =
      posix_spawn(&host, SIGPIPE_HOST, &actions, nullptr, const_cast<char**>(argv), environ);
  unsetenv(trace::kVariable);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toHost[0]);
  ::close(fromHost[1]);
  ASSERT_EQ(spawned, 0);

  // The host has connected, and its trace has reached the FIFO: the reader leaves, or stays
  // without reading another byte.
  std::string traced;
  std::string said;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (said.find("connected\n") == std::string::npos && Clock::now() < deadline) {
    pollfd ready[2] = {{reader, POLLIN, 0}, {fromHost[0], POLLIN, 0}};
    poll(ready, 2, 50);
    char buffer[4096];
    ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) traced.append(buffer, static_cast<size_t>(n));
    if ((ready[1].revents & POLLIN) != 0 && (n = ::read(fromHost[0], buffer, sizeof buffer)) > 0) {
      said.append(buffer, static_cast<size_t>(n));
    }
    if ((ready[1].revents & POLLHUP) != 0) break;
  }
  EXPECT_NE(said.find("connected\n"), std::string::npos) << said;
  EXPECT_NE(traced.find("caller trace on"), std::string::npos) << traced;
  if (c.reader == Reader::Leaves) {
    ::close(reader);
    reader = -1;
  }
  EXPECT_EQ(::write(toHost[1], "g", 1), 1);
  ::close(toHost[1]);

  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(host, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (reader >= 0) ::close(reader);
  fs::remove(fifo);
  ::close(fromHost[0]);
  if (ended == 0) {
    kill(host, SIGKILL);
    waitpid(host, &status, 0);
    FAIL() << "the host did not end";
  }
  EXPECT_FALSE(WIFSIGNALED(status)) << "the host was killed by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// "flood 100000": answers far more than the FIFO and the trace's queue hold together.
INSTANTIATE_TEST_SUITE_P(
    Hosts, TraceFifoHost,
    testing::Values(HostCase{"ReaderLeaves", Reader::Leaves, "status", "5", "disconnect"},
                    HostCase{"ReaderLeavesMidAnswer", Reader::Leaves, "flood 100000", "3",
                             "disconnect"},
                    HostCase{"StalledReaderAndDisconnect", Reader::StopsReading, "flood 100000",
                             "3", "disconnect"},
                    HostCase{"StalledReaderAndExitWithTheSessionOpen", Reader::StopsReading,
                             "flood 100000", "3", "exit"}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
