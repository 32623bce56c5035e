#include "control/session.h"

#include <gtest/gtest.h>

#include "control/teardown.h"
#include "platform/fault_injection.h"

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
  EXPECT_EQ(camera::workerTeardown(session_, -14, 2000, true, &wsaStatus, message), -14);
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
  EXPECT_EQ(camera::forcedTeardown(session_, -3, 2000, &wsaStatus, message), -3);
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

}  // namespace
