// Handle sessions side by side: each talks to its own camera and keeps its own state, calls on
// different sessions run at the same time, and what one camera does reaches no other session.
#include <atomic>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "sessions_fixture.h"
#include "telnet/recognition.h"

namespace sessions_test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kNotReady =
    "Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; Camera Ready Flag is not set. \nPlease make sure "
    "_camera_connect(...) is called before using _camera_cmd(...) again.\n";
constexpr const char* kNothingToDisconnect =
    "Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; No camera session to disconnect.\n";
constexpr const char* kExisting =
    "Error -102: ORVEL_ERROR_ILLEGAL_CALL; Existing Camera Connection in session. NOP, please try "
    "to use the existing connection.\n";
constexpr const char* kBusy =
    "Error -102: ORVEL_ERROR_ILLEGAL_CALL; Another camera call is in progress, please make one "
    "call at a time.\n";
constexpr const char* kTimedOut =
    "Error -202: ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer "
    "timeout value.\n";
constexpr const char* kWarningLimit = "camera warning message count limit reached";

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n---\n";
  return all;
}

// Texts of the other cameras' names, which an answer from camera `own` never holds.
bool holdsOtherName(const std::string& text, size_t own, size_t cameras) {
  for (size_t i = 0; i < cameras; ++i) {
    if (i != own && contains(text, "cam-" + std::to_string(i) + "\r")) return true;
  }
  return false;
}

class ParallelSessions : public SessionsTest {};

// A number of cameras, each with a session of its own on a thread of its own, all connected
// at once, each making `rounds` rounds of "status" and a warning.
struct CamerasCase {
  const char* name;
  size_t cameras;
  int rounds;
};

class ParallelCameras : public SessionsTest, public testing::WithParamInterface<CamerasCase> {};

TEST_P(ParallelCameras, EachSessionGetsItsOwnCamerasAnswers) {
  const size_t cameras = GetParam().cameras;
  const int rounds = GetParam().rounds;
  for (size_t i = 0; i < cameras; ++i) startCamera(i);
  std::vector<std::vector<std::string>> wrong(cameras);
  // Every session is connected before any makes a command, and none disconnects before all
  // have made theirs: all of them are open at once.
  std::latch connected(static_cast<std::ptrdiff_t>(cameras));
  std::latch commanded(static_cast<std::ptrdiff_t>(cameras));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cameras; ++i) {
    threads.emplace_back([&, i] {
      std::vector<std::string>& bad = wrong[i];
      const auto check = [&](bool ok, const std::string& what, const Host& host) {
        if (!ok) bad.push_back(what + ": " + host.message());
      };
      Host host;
      const int code = host.connect(address(i), password(i));
      check(code == 0 && contains(host.message(), "camera name: " + cameraName(i) + "\r\n") &&
                !holdsOtherName(host.message(), i, cameras),
            "connect " + std::to_string(code), host);
      connected.arrive_and_wait();
      for (int round = 0; round < rounds && code == 0; ++round) {
        const int status = host.command("status");
        check(status == 0 && contains(host.message(), "  name: " + cameraName(i) + "\r\n") &&
                  !holdsOtherName(host.message(), i, cameras),
              "status " + std::to_string(status), host);
        const std::string warn = "warn " + std::to_string(i + 1);
        const int warned = host.command(warn.c_str());
        check(warned == static_cast<int>(i + 1), warn + " -> " + std::to_string(warned), host);
      }
      commanded.arrive_and_wait();
      const int ended = host.disconnect();
      check(ended == 0 && host.wsa() == 0, "disconnect " + std::to_string(ended), host);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < cameras; ++i) {
    EXPECT_TRUE(wrong[i].empty()) << "camera " << i << ":\n" << joined(wrong[i]);
    // One connection per camera, carrying its own session's lines only.
    ASSERT_EQ(camera(i).connectionCount(), 1U) << i;
    ASSERT_TRUE(camera(i).waitForClose(0, std::chrono::seconds(5))) << i;
    Lines expected = {kLogin, password(i), "app_main"};
    for (int round = 0; round < rounds; ++round) {
      expected.push_back("status");
      expected.push_back("warn " + std::to_string(i + 1));
    }
    for (const char* line : {"bye", "exit", ""}) expected.push_back(line);
    EXPECT_EQ(camera(i).lines(0), expected) << i;
  }
  expectNothingLeft();
}

// A few cameras with many rounds each, and as many cameras as a host of 64 drives at once.
INSTANTIATE_TEST_SUITE_P(
    Table, ParallelCameras,
    testing::Values(CamerasCase{.name = "Four", .cameras = 4, .rounds = 8},
                    CamerasCase{.name = "SixtyFour", .cameras = 64, .rounds = 2}),
    [](const testing::TestParamInfo<CamerasCase>& info) { return std::string(info.param.name); });

TEST_F(ParallelSessions, ACallWaitingForOneCameraHoldsUpNoOther) {
  camsim::Scenario slow = scenario(0);
  slow.acqDelay = std::chrono::minutes(10);
  camsim::Server& slowCamera = startCamera(0, slow);
  startCamera(1);
  Host waiting;
  ASSERT_EQ(waiting.connect(address(0), password(0)), 0) << waiting.message();

  std::atomic<bool> acqReturned{false};
  int acqCode = 0;
  std::thread acquirer([&] {
    acqCode = waiting.command("acq", 20 * kTimeout);
    acqReturned.store(true);
  });
  ASSERT_TRUE(slowCamera.waitForLines(4, std::chrono::seconds(5)));

  // A whole session on the other camera while the acquisition waits.
  Host other;
  EXPECT_EQ(other.connect(address(1), password(1)), 0) << other.message();
  EXPECT_EQ(other.command("err 7"), 7) << other.message();
  EXPECT_TRUE(contains(other.message(), "Error 7: simulated error")) << other.message();
  EXPECT_EQ(other.disconnect(), 0) << other.message();
  EXPECT_FALSE(acqReturned.load());

  // The slow camera goes away: only its own session hears of it.
  EXPECT_EQ(other.connect(address(1), password(1)), 0) << other.message();
  stopCamera(0);
  acquirer.join();
  EXPECT_LT(acqCode, 0);
  EXPECT_TRUE(contains(waiting.message(), "connection closed by camera")) << waiting.message();
  EXPECT_FALSE(waiting.connected());
  EXPECT_EQ(other.command("status"), 0) << other.message();
  EXPECT_TRUE(contains(other.message(), "  name: cam-1\r\n")) << other.message();
  EXPECT_EQ(other.disconnect(), 0) << other.message();
  waiting.reset();
  other.reset();
  expectNothingLeft();
}

TEST_F(ParallelSessions, ACameraThatHangsOrClosesDisturbsNoOtherSession) {
  camsim::Scenario hanging = scenario(0);
  hanging.silentAt = camsim::Phase::Command;
  camsim::Scenario closing = scenario(1);
  closing.closeAt = camsim::Phase::Command;
  startCamera(0, hanging);
  startCamera(1, closing);
  startCamera(2);
  Host hung;
  Host closed;
  Host healthy;
  ASSERT_EQ(hung.connect(address(0), password(0)), 0) << hung.message();
  ASSERT_EQ(closed.connect(address(1), password(1)), 0) << closed.message();
  ASSERT_EQ(healthy.connect(address(2), password(2)), 0) << healthy.message();

  int hungCode = 0;
  int closedCode = 0;
  std::thread hangs([&] { hungCode = hung.command("status"); });
  std::thread closes([&] { closedCode = closed.command("status"); });
  std::vector<std::string> wrong;
  for (int round = 0; round < 10; ++round) {
    const int code = healthy.command("err 3");
    if (code != 3 || !contains(healthy.message(), "Error 3: simulated error")) {
      wrong.push_back(std::to_string(code) + ": " + healthy.message());
    }
  }
  hangs.join();
  closes.join();
  EXPECT_TRUE(wrong.empty()) << joined(wrong);
  EXPECT_EQ(hungCode, CAMERA_ERR_TIMEOUT);
  EXPECT_EQ(hung.message(), kTimedOut);
  EXPECT_LT(closedCode, 0);
  EXPECT_TRUE(contains(closed.message(), "connection closed by camera")) << closed.message();

  // The healthy session goes on as if nothing happened; the others end on their own.
  EXPECT_EQ(healthy.command("status"), 0) << healthy.message();
  EXPECT_TRUE(contains(healthy.message(), "  name: cam-2\r\n")) << healthy.message();
  EXPECT_EQ(healthy.disconnect(), 0) << healthy.message();
  int wsa = 0;
  char text[CAMERA_MESSAGE_SIZE];
  camera_session_disconnect(hung.handle(), &wsa, text, kTimeout);
  camera_session_disconnect(closed.handle(), &wsa, text, kTimeout);
  EXPECT_FALSE(hung.connected());
  EXPECT_FALSE(closed.connected());
  hung.reset();
  closed.reset();
  healthy.reset();
  expectNothingLeft();
}

// What one session holds is its own: its readiness, its connection, the terminal-type cycle of
// its telnet negotiation and its warning count.
TEST_F(ParallelSessions, EachSessionKeepsItsOwnState) {
  camsim::Scenario twoRequests = scenario(0);
  twoRequests.terminalTypeRequests = 2;
  startCamera(0, twoRequests);
  camsim::Scenario alsoTwo = scenario(1);
  alsoTwo.terminalTypeRequests = 2;
  startCamera(1, alsoTwo);
  Host first;
  Host second;

  // Readiness: one session connected leaves the other not ready.
  ASSERT_EQ(first.connect(address(0), password(0)), 0) << first.message();
  EXPECT_EQ(second.command("status"), CAMERA_ERR_NOT_READY);
  EXPECT_EQ(second.message(), kNotReady);
  EXPECT_EQ(second.disconnect(), CAMERA_ERR_NOT_READY);
  EXPECT_EQ(second.message(), kNothingToDisconnect);
  EXPECT_EQ(first.connect(address(0), password(0)), CAMERA_ERR_ILLEGAL_CALL);
  EXPECT_EQ(first.message(), kExisting);
  ASSERT_EQ(second.connect(address(1), password(1)), 0) << second.message();
  EXPECT_EQ(second.connect(address(1), password(1)), CAMERA_ERR_ILLEGAL_CALL);
  EXPECT_EQ(second.message(), kExisting);

  // Warnings: the first session reaches the limit, the second does not hear of it.
  // Each answer holds 100 warnings and fits the buffer, where they are counted.
  for (int i = 0; i < telnet::kWarningLimit / 100; ++i) {
    ASSERT_EQ(first.command("warnings 100"), 0) << first.message();
  }
  EXPECT_EQ(first.command("version"), 0);
  EXPECT_TRUE(contains(first.message(), kWarningLimit)) << first.message();
  EXPECT_EQ(second.command("version"), 0);
  EXPECT_FALSE(contains(second.message(), kWarningLimit)) << second.message();
  EXPECT_EQ(second.command("reset_warn"), 0);
  EXPECT_EQ(first.command("version"), 0);
  EXPECT_TRUE(contains(first.message(), kWarningLimit)) << first.message();

  // Terminal types: each session's cycle goes on across its own connections only. The first
  // session's second connection goes on from its first one; the second session's first
  // connection starts where a new session does.
  ASSERT_EQ(first.disconnect(), 0) << first.message();
  ASSERT_EQ(first.connect(address(0), password(0)), 0) << first.message();
  ASSERT_EQ(first.disconnect(), 0) << first.message();
  ASSERT_EQ(second.disconnect(), 0) << second.message();
  const Lines cycle = {"ANSI", "ANSI", "NVT", "ANSI"};
  EXPECT_EQ(camera(0).terminalTypes(0), (Lines{cycle[0], cycle[1]}));
  EXPECT_EQ(camera(0).terminalTypes(1), (Lines{cycle[2], cycle[3]}));
  EXPECT_EQ(camera(1).terminalTypes(0), (Lines{cycle[0], cycle[1]}));
  first.reset();
  second.reset();
  expectNothingLeft();
}

// Several threads on one session take turns as the exports' callers do; another session does
// not wait for them.
TEST_F(ParallelSessions, CallsOnOneSessionTakeTurnsWhileAnotherSessionRuns) {
  camsim::Scenario slow = scenario(0);
  slow.acqDelay = std::chrono::milliseconds(4000);
  camsim::Server& slowCamera = startCamera(0, slow);
  startCamera(1);
  Host shared;
  Host other;
  ASSERT_EQ(shared.connect(address(0), password(0)), 0) << shared.message();
  ASSERT_EQ(other.connect(address(1), password(1)), 0) << other.message();

  int acqCode = -1;
  std::string acqText;
  std::thread acquirer([&] {
    char text[CAMERA_MESSAGE_SIZE];
    acqCode = camera_session_cmd(shared.handle(), "acq", text, 8000);
    acqText = text;
  });
  ASSERT_TRUE(slowCamera.waitForLines(4, std::chrono::seconds(5)));
  char text[CAMERA_MESSAGE_SIZE];
  EXPECT_EQ(camera_session_cmd(shared.handle(), "status", text, CAMERA_MIN_TIMEOUT_MS),
            CAMERA_ERR_ILLEGAL_CALL);
  EXPECT_STREQ(text, kBusy);
  EXPECT_EQ(other.command("status"), 0) << other.message();
  acquirer.join();
  EXPECT_EQ(acqCode, 0) << acqText;
  EXPECT_TRUE(contains(acqText, "acquisition complete")) << acqText;
  EXPECT_EQ(shared.command("status"), 0) << shared.message();
  EXPECT_EQ(slowCamera.lines(), (Lines{kLogin, password(0), "app_main", "acq", "status"}));
  EXPECT_EQ(shared.disconnect(), 0) << shared.message();
  EXPECT_EQ(other.disconnect(), 0) << other.message();
  shared.reset();
  other.reset();
  expectNothingLeft();
}

}  // namespace
}  // namespace sessions_test
