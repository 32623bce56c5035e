#include "control/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "camera_control.h"
#include "control/call_gate.h"
#include "control/teardown.h"
#include "platform/fault_injection.h"
#include "telnet/protocol_rx.h"

namespace {

// A session as connect leaves it before the workers start.
void createSessionWithoutWorkers(camera::Session& session) {
  camera::SessionState& s = session.state;
  s.socketDx = new camera::SocketDx;
  s.socketDx->sock = platform::socketCreate();
  s.connectedSocket = s.socketDx->sock;
  for (platform::Handle* event :
       {&s.ghLogin, &s.ghPassword, &s.ghSys, &s.ghApp, &s.ghTx, &s.ghRx}) {
    *event = platform::createEvent();
  }
  s.ghMutex = platform::createMutex();
}

// Each test works on a session of its own.
class SessionState : public testing::Test {
 protected:
  camera::Session session_;
  camera::SessionState& state_ = session_.state;
};

TEST_F(SessionState, ReleaseWithoutWorkersClosesEverything) {
  createSessionWithoutWorkers(session_);
  ASSERT_TRUE(camera::sessionExists(session_));
  const platform::Handle login = state_.ghLogin;
  const platform::Handle mutex = state_.ghMutex;
  state_.cameraReady = 1;
  camera::releaseSession(session_);
  EXPECT_FALSE(camera::sessionExists(session_));
  EXPECT_EQ(state_.connectedSocket, nullptr);
  EXPECT_EQ(state_.ghLogin, nullptr);
  EXPECT_EQ(state_.ghMutex, nullptr);
  EXPECT_EQ(state_.cameraReady.load(), 0);
  // The handles are really closed: waiting on them fails.
  EXPECT_EQ(platform::waitOne(login, 0), platform::kWaitFailed);
  EXPECT_EQ(platform::waitOne(mutex, 0), platform::kWaitFailed);
  camera::releaseSession(session_);  // a second release touches nothing
}

TEST_F(SessionState, CompletedTeardownLeavesEndedFlagsAndWarningCounters) {
  createSessionWithoutWorkers(session_);
  state_.warningCount = 1234;
  state_.warningLimitReached = 1;
  state_.cameraReady = 1;
  char message[camera::kRxBufferSize] = "untouched";
  int wsaStatus = -99;
  EXPECT_EQ(camera::workerTeardown(session_, CAMERA_ERR_NOT_READY, 2000, true, &wsaStatus, message),
            CAMERA_ERR_NOT_READY);
  EXPECT_FALSE(camera::sessionExists(session_));
  EXPECT_EQ(state_.cameraReady.load(), 0);
  EXPECT_EQ(state_.txEnded.load(), 1);
  EXPECT_EQ(state_.rxEnded.load(), 1);
  EXPECT_EQ(state_.warningCount.load(), 1234);
  EXPECT_EQ(state_.warningLimitReached.load(), 1);
  EXPECT_STREQ(message, "untouched");
}

TEST_F(SessionState, ForcedTeardownWithoutSessionDoesNothing) {
  char message[camera::kRxBufferSize] = "untouched";
  int wsaStatus = -99;
  EXPECT_EQ(camera::forcedTeardown(session_, CAMERA_ERR_ARG_INVALID, 2000, &wsaStatus, message),
            CAMERA_ERR_ARG_INVALID);
  EXPECT_EQ(wsaStatus, -99);
  EXPECT_STREQ(message, "untouched");
}

TEST_F(SessionState, NetworkCleanupFailureReportsTheLastError) {
  state_.networkStarted = true;
  platform::faults::inject(platform::faults::Op::NetworkCleanup, {-1, 10093});
  int wsaStatus = 0;
  camera::cleanupNetwork(session_, &wsaStatus);
  EXPECT_EQ(wsaStatus, 10093);
  EXPECT_FALSE(state_.networkStarted);
}

TEST_F(SessionState, TxLineHoldsALineAndForgetsAPassword) {
  state_.ghTx = platform::createEvent();
  camera::sendLine(session_, "secret\r");
  char copy[256];
  camera::copyTxLine(session_, copy, sizeof copy);
  EXPECT_STREQ(copy, "secret\r");
  EXPECT_EQ(platform::waitOne(state_.ghTx, 0), platform::kWaitObject0);
  camera::forgetTxLine(session_, "other\r");
  EXPECT_STREQ(state_.txLine, "secret\r");
  camera::forgetTxLine(session_, "secret\r");
  EXPECT_STREQ(state_.txLine, "");
  platform::closeHandle(state_.ghTx);
  state_.ghTx = nullptr;
}

// Two sessions in one process share nothing: a call's turn, the telnet negotiation of their
// connections, the line for the camera, the handles a release closes.
class TwoSessions : public testing::Test {
 protected:
  static std::vector<std::string>& replies() {
    static std::vector<std::string> sent;
    return sent;
  }
  // Bytes received on `session`'s connection, as its receive worker hands them on.
  static void receive(camera::Session& session, const std::string& bytes) {
    telnet::Context context = camera::telnetContext(session);
    context.replyTransport = [](const telnet::Context&, const unsigned char* reply, int length) {
      replies().emplace_back(reinterpret_cast<const char*>(reply), static_cast<size_t>(length));
    };
    CProtocolRx::processBytes(context, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size()));
  }

  camera::Session first_;
  camera::Session second_;
};

TEST_F(TwoSessions, ACallOnOneDoesNotHoldBackACallOnTheOther) {
  const camera::CallTurn turn(first_.gate, 2000);
  ASSERT_TRUE(turn);
  EXPECT_FALSE(first_.gate.enter(std::chrono::milliseconds(20)));  // its own session: it waits
  const camera::CallTurn other(second_.gate, 2000);
  EXPECT_TRUE(other);
}

TEST_F(TwoSessions, EachConnectionNegotiatesOnItsOwn) {
  const std::string sga = "\xff\xfb\x03";                    // WILL SUPPRESS-GO-AHEAD
  const std::string echo = "\xff\xfd\x01";                   // DO ECHO
  const std::string ttype = "\xff\xfa\x18\x01\xff\xf0";      // TERMINAL-TYPE SEND
  receive(first_, sga + echo + ttype + ttype + "\xff\xfd");  // ends half-way through a command
  replies().clear();
  receive(second_, sga + echo + ttype + "1");
  EXPECT_EQ(replies(), (std::vector<std::string>{"\xff\xfd\x03", "\xff\xfb\x03", "\xff\xfd\x01",
                                                 "\xff\xfc\x01",
                                                 std::string("\xff\xfa\x18\0ANSI\xff\xf0", 10)}));
  EXPECT_STREQ(second_.state.rxBuffer, "1");
}

TEST_F(TwoSessions, ALineGoesToItsOwnSession) {
  for (camera::Session* session : {&first_, &second_})
    session->state.ghTx = platform::createEvent();
  camera::sendLine(first_, "status\r");
  char copy[64];
  camera::copyTxLine(second_, copy, sizeof copy);
  EXPECT_STREQ(copy, "");
  EXPECT_EQ(platform::waitOne(second_.state.ghTx, 0), platform::kWaitTimeout);
  camera::copyTxLine(first_, copy, sizeof copy);
  EXPECT_STREQ(copy, "status\r");
  EXPECT_EQ(platform::waitOne(first_.state.ghTx, 0), platform::kWaitObject0);
  for (camera::Session* session : {&first_, &second_}) platform::closeHandle(session->state.ghTx);
}

TEST_F(TwoSessions, ReleasingOneLeavesTheOther) {
  createSessionWithoutWorkers(first_);
  createSessionWithoutWorkers(second_);
  camera::releaseSession(first_);
  EXPECT_FALSE(camera::sessionExists(first_));
  ASSERT_TRUE(camera::sessionExists(second_));
  EXPECT_EQ(platform::waitOne(second_.state.ghLogin, 0), platform::kWaitTimeout);  // still open
  camera::releaseSession(second_);
}

}  // namespace
