// A handle's life: made and destroyed from many threads at once, NULL handles, destroy of a
// connected session and of one with a call in progress, the default session of the three
// exports beside handle sessions, and the C++ wrapper.
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera_control.h"
#include "camera_session.hpp"
#include "control/calls.h"
#include "control/default_session.h"
#include "sessions_fixture.h"

namespace sessions_test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kNoSession =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Session Handle.\n";

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n---\n";
  return all;
}

// The lines of a connection that a polite end closed: login, commands, then bye and exit.
void expectPoliteEnd(const Lines& lines) {
  ASSERT_GE(lines.size(), 6U);
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"bye", "exit", ""}));
}

// Every call with a NULL handle: the invalid-argument answer, with or without a buffer, and
// nothing else touched.
struct NullCase {
  const char* name;
  std::function<int(char* message, int* wsa)> call;
};

class NullHandle : public testing::TestWithParam<NullCase> {};

TEST_P(NullHandle, AnswersInvalidArgumentAndTouchesNothingElse) {
  char message[CAMERA_MESSAGE_SIZE] = "untouched";
  int wsa = -12345;
  EXPECT_EQ(GetParam().call(message, &wsa), CAMERA_ERR_ARG_INVALID);
  EXPECT_STREQ(message, kNoSession);
  EXPECT_EQ(wsa, -12345);
  EXPECT_EQ(GetParam().call(nullptr, nullptr), CAMERA_ERR_ARG_INVALID);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, NullHandle,
    testing::Values(NullCase{"Connect",
                             [](char* message, int* wsa) {
                               return camera_session_connect(nullptr, "127.0.0.1",
                                                             CAMERA_TELNET_PORT, wsa, message,
                                                             "root", "pw", kTimeout);
                             }},
                    NullCase{"Command",
                             [](char* message, int*) {
                               return camera_session_cmd(nullptr, "status", message, kTimeout);
                             }},
                    NullCase{"Disconnect",
                             [](char* message, int* wsa) {
                               return camera_session_disconnect(nullptr, wsa, message, kTimeout);
                             }}),
    [](const testing::TestParamInfo<NullCase>& info) { return std::string(info.param.name); });

TEST(NullHandleDestroy, DoesNothing) {
  const int before = camera::liveHandles();
  camera_session_destroy(nullptr);
  EXPECT_EQ(camera::liveHandles(), before);
}

class Lifecycle : public SessionsTest {};

// Handles made and destroyed from many threads at once, some connected when destroyed, all
// against one camera.
TEST_F(Lifecycle, CreateAndDestroyFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEmptyRounds = 100;
  constexpr int kConnectedRounds = 2;
  camsim::Server& camera = startCamera(0);
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kEmptyRounds; ++round) {
        camera_session* s = camera_session_create();
        if (s == nullptr) wrong[t].push_back("create failed");
        camera_session_destroy(s);
      }
      for (int round = 0; round < kConnectedRounds; ++round) {
        Host host;
        if (host.connect(address(0), password(0)) != 0) {
          wrong[t].push_back("connect: " + host.message());
        } else if (host.command("version") != 0) {
          wrong[t].push_back("version: " + host.message());
        }
      }  // destroyed connected
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(wrong[t].empty()) << joined(wrong[t]);
  ASSERT_EQ(camera.connectionCount(), static_cast<size_t>(kThreads * kConnectedRounds));
  for (size_t c = 0; c < camera.connectionCount(); ++c) {
    ASSERT_TRUE(camera.waitForClose(c, std::chrono::seconds(5))) << c;
    expectPoliteEnd(camera.lines(c));
  }
  expectNothingLeft();
}

TEST_F(Lifecycle, DestroyEndsAConnectedSessionPolitely) {
  camsim::Server& camera = startCamera(0);
  Host host;
  ASSERT_EQ(host.connect(address(0), password(0)), 0) << host.message();
  ASSERT_EQ(host.command("status"), 0) << host.message();
  host.reset();
  ASSERT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
  EXPECT_EQ(camera.lines(0), (Lines{kLogin, password(0), "app_main", "status", "bye", "exit", ""}));
  EXPECT_TRUE(camera.clientClosedFirst(0) || camera.closed(0));
  expectNothingLeft();
}

// A camera that stops answering at "bye", or at "exit": the polite end gives up after its
// limit and the session ends by force.
TEST_F(Lifecycle, DestroyEndsASessionByForceWhenTheCameraDoesNotCooperate) {
  for (const camsim::Phase phase : {camsim::Phase::Bye, camsim::Phase::Exit}) {
    camsim::Scenario silent = scenario(0);
    silent.silentAt = phase;
    camsim::Server& camera = startCamera(0, silent);
    Host host;
    ASSERT_EQ(host.connect(address(0), password(0)), 0) << host.message();
    host.reset();
    EXPECT_TRUE(camera.waitForClose(0, std::chrono::seconds(5))) << camsim::phaseName(phase);
    EXPECT_TRUE(camera.clientClosedFirst(0)) << camsim::phaseName(phase);
    expectNothingLeft();
  }
}

TEST_F(Lifecycle, DestroyWaitsForACallInProgressOnTheSession) {
  camsim::Scenario slow = scenario(0);
  slow.acqDelay = std::chrono::milliseconds(1500);
  camsim::Server& camera = startCamera(0, slow);
  Host host;
  ASSERT_EQ(host.connect(address(0), password(0)), 0) << host.message();
  int acqCode = -1;
  std::string acqText;
  camera_session* const handle = host.handle();
  std::thread acquirer([&] {
    char text[CAMERA_MESSAGE_SIZE];
    acqCode = camera_session_cmd(handle, "acq 2", text, 8000);
    acqText = text;
  });
  ASSERT_TRUE(camera.waitForLines(4, std::chrono::seconds(5)));
  // Destroyed while the acquisition runs: it waits, and the acquisition gets its whole answer
  // (the address sanitizer sees any use of the session's memory after it went).
  host.reset();
  acquirer.join();
  EXPECT_EQ(acqCode, 0) << acqText;
  EXPECT_TRUE(contains(acqText, "frame 2 of 2 stored")) << acqText;
  ASSERT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
  EXPECT_EQ(camera.lines(0), (Lines{kLogin, password(0), "app_main", "acq 2", "bye", "exit", ""}));
  expectNothingLeft();
}

// An acquisition without time limit would keep the turn for ever: after its patience, destroy
// interrupts the connection, the acquisition returns as if the camera had closed it, and the
// session ends.
TEST_F(Lifecycle, DestroyCutsShortAnAcquisitionWithoutTimeLimit) {
  camsim::Scenario endless = scenario(0);
  endless.acqDelay = std::chrono::hours(1);
  camsim::Server& camera = startCamera(0, endless);
  Host host;
  ASSERT_EQ(host.connect(address(0), password(0)), 0) << host.message();
  int acqCode = 0;
  std::string acqText;
  camera_session* const handle = host.handle();
  std::thread acquirer([&] {
    char text[CAMERA_MESSAGE_SIZE];
    acqCode = camera_session_cmd(handle, "acq", text, CAMERA_INFINITE);
    acqText = text;
  });
  ASSERT_TRUE(camera.waitForLines(4, std::chrono::seconds(5)));
  host.reset();
  acquirer.join();
  // The receive worker ended: on Linux it reads the end of the stream, under Winsock its
  // receive fails.
  EXPECT_EQ(acqCode, CAMERA_ERR_THREAD_RETURNED) << acqText;
  EXPECT_TRUE(contains(acqText, "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; ")) << acqText;
  // The camera, pausing before its frames, reads nothing; the connection is gone on this side.
  expectNothingLeft();
}

// The default session of the three exports and handle sessions at once, each with its own
// camera and its own state.
TEST_F(Lifecycle, DefaultSessionBesideHandleSessions) {
  startCamera(0);
  startCamera(1);
  startCamera(2);
  char text[CAMERA_MESSAGE_SIZE];
  int wsa = -1;
  ASSERT_EQ(_camera_connect(address(0).c_str(), CAMERA_TELNET_PORT, &wsa, text, kLogin,
                            password(0).c_str(), kTimeout),
            0)
      << text;
  EXPECT_TRUE(contains(text, "camera name: cam-0\r\n")) << text;
  Host first;
  Host second;
  ASSERT_EQ(first.connect(address(1), password(1)), 0) << first.message();
  EXPECT_EQ(_camera_connect(address(0).c_str(), CAMERA_TELNET_PORT, &wsa, text, kLogin,
                            password(0).c_str(), kTimeout),
            CAMERA_ERR_ILLEGAL_CALL);

  // All three at once, each answered by its own camera.
  constexpr int kRounds = 10;
  std::vector<std::string> wrong;
  std::thread exports([&] {
    char answer[CAMERA_MESSAGE_SIZE];
    for (int i = 0; i < kRounds; ++i) {
      if (_camera_cmd("status", answer, kTimeout) != 0 || !contains(answer, "  name: cam-0\r\n")) {
        wrong.push_back(std::string("default: ") + answer);
      }
    }
  });
  std::vector<std::string> handleWrong;
  for (int i = 0; i < kRounds; ++i) {
    if (first.command("status") != 0 || !contains(first.message(), "  name: cam-1\r\n")) {
      handleWrong.push_back("handle: " + first.message());
    }
  }
  exports.join();
  EXPECT_TRUE(wrong.empty()) << joined(wrong);
  EXPECT_TRUE(handleWrong.empty()) << joined(handleWrong);

  // Ending one leaves the others; a handle connects while the default session is ready.
  EXPECT_EQ(_camera_disconnect(&wsa, text, kTimeout), 0) << text;
  EXPECT_FALSE(camera::sessionExists(camera::defaultSession()));
  EXPECT_EQ(first.command("version"), 0) << first.message();
  EXPECT_EQ(_camera_cmd("version", text, kTimeout), CAMERA_ERR_NOT_READY);
  ASSERT_EQ(_camera_connect(address(0).c_str(), CAMERA_TELNET_PORT, &wsa, text, kLogin,
                            password(0).c_str(), kTimeout),
            0)
      << text;
  ASSERT_EQ(second.connect(address(2), password(2)), 0) << second.message();
  first.reset();
  EXPECT_EQ(second.command("version"), 0) << second.message();
  EXPECT_EQ(_camera_cmd("version", text, kTimeout), 0) << text;
  EXPECT_EQ(second.disconnect(), 0) << second.message();
  EXPECT_EQ(_camera_disconnect(&wsa, text, kTimeout), 0) << text;
  second.reset();
  expectNothingLeft();
}

// The C++ wrapper: a move-only owner of one handle whose destructor ends the session.
TEST_F(Lifecycle, CppWrapperOwnsItsSession) {
  camsim::Server& camera = startCamera(0);
  {
    camera_sessions::Session session;
    camera_sessions::Result r = session.connect(address(0), kLogin, password(0), kTimeout);
    ASSERT_EQ(r.code, CAMERA_OK) << r.text;
    EXPECT_EQ(r.wsaStatus, 0);
    EXPECT_TRUE(contains(r.text, "camera name: cam-0\r\n")) << r.text;
    r = session.command("err 21", kTimeout);
    EXPECT_EQ(r.code, 21);
    EXPECT_TRUE(contains(r.text, "Error 21: simulated error")) << r.text;
    EXPECT_EQ(r.text.size(), std::strlen(r.text.c_str()));

    // Moving hands the session over: the moved-from object has no handle.
    camera_sessions::Session moved(std::move(session));
    EXPECT_EQ(session.handle(), nullptr);     // NOLINT(bugprone-use-after-move): what a move leaves
    r = session.command("status", kTimeout);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(r.code, CAMERA_ERR_ARG_INVALID);
    EXPECT_EQ(r.text, kNoSession);
    EXPECT_EQ(moved.command("version", kTimeout).code, CAMERA_OK);

    r = moved.disconnect(kTimeout);
    EXPECT_EQ(r.code, CAMERA_OK) << r.text;
    EXPECT_TRUE(contains(r.text, "app_main: bye")) << r.text;
    ASSERT_EQ(moved.connect(address(0), kLogin, password(0), kTimeout).code, CAMERA_OK);

    // Move assignment ends the session the target held.
    camera_sessions::Session other;
    moved = std::move(other);
    ASSERT_TRUE(camera.waitForClose(1, std::chrono::seconds(5)));
    expectPoliteEnd(camera.lines(1));
    ASSERT_EQ(moved.connect(address(0), kLogin, password(0), kTimeout).code, CAMERA_OK);
  }  // the destructor ends it
  ASSERT_EQ(camera.connectionCount(), 3U);
  ASSERT_TRUE(camera.waitForClose(2, std::chrono::seconds(5)));
  expectPoliteEnd(camera.lines(2));
  expectNothingLeft();
}

}  // namespace
}  // namespace sessions_test
