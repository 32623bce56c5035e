#include "control/session_state.h"

#include <gtest/gtest.h>

#include "control/teardown.h"
#include "platform/fault_injection.h"

namespace {

using camera::gSession;

// A session as connect leaves it before the workers start.
void createSessionWithoutWorkers() {
  gSession.socketDx = new camera::SocketDx;
  gSession.socketDx->sock = platform::socketCreate();
  gSession.connectedSocket = gSession.socketDx->sock;
  for (platform::Handle* event : {&gSession.ghLogin, &gSession.ghPassword, &gSession.ghSys,
                                  &gSession.ghApp, &gSession.ghTx, &gSession.ghRx}) {
    *event = platform::createEvent();
  }
  gSession.ghMutex = platform::createMutex();
}

TEST(SessionState, ReleaseWithoutWorkersClosesEverything) {
  createSessionWithoutWorkers();
  ASSERT_TRUE(camera::sessionExists());
  const platform::Handle login = gSession.ghLogin;
  const platform::Handle mutex = gSession.ghMutex;
  gSession.cameraReady = 1;
  camera::releaseSession();
  EXPECT_FALSE(camera::sessionExists());
  EXPECT_EQ(gSession.connectedSocket, nullptr);
  EXPECT_EQ(gSession.ghLogin, nullptr);
  EXPECT_EQ(gSession.ghMutex, nullptr);
  EXPECT_EQ(gSession.cameraReady.load(), 0);
  // The handles are really closed: waiting on them fails.
  EXPECT_EQ(platform::waitOne(login, 0), platform::kWaitFailed);
  EXPECT_EQ(platform::waitOne(mutex, 0), platform::kWaitFailed);
  camera::releaseSession();  // a second release touches nothing
}

TEST(SessionState, CompletedTeardownLeavesEndedFlagsAndWarningCounters) {
  createSessionWithoutWorkers();
  gSession.warningCount = 1234;
  gSession.warningLimitReached = 1;
  gSession.cameraReady = 1;
  char message[camera::kRxBufferSize] = "untouched";
  int wsaStatus = -99;
  EXPECT_EQ(camera::workerTeardown(-14, 2000, true, &wsaStatus, message), -14);
  EXPECT_FALSE(camera::sessionExists());
  EXPECT_EQ(gSession.cameraReady.load(), 0);
  EXPECT_EQ(gSession.txEnded.load(), 1);
  EXPECT_EQ(gSession.rxEnded.load(), 1);
  EXPECT_EQ(gSession.warningCount.load(), 1234);
  EXPECT_EQ(gSession.warningLimitReached.load(), 1);
  EXPECT_STREQ(message, "untouched");
}

TEST(SessionState, ForcedTeardownWithoutSessionDoesNothing) {
  char message[camera::kRxBufferSize] = "untouched";
  int wsaStatus = -99;
  EXPECT_EQ(camera::forcedTeardown(-3, 2000, &wsaStatus, message), -3);
  EXPECT_EQ(wsaStatus, -99);
  EXPECT_STREQ(message, "untouched");
}

TEST(SessionState, NetworkCleanupFailureReportsTheLastError) {
  gSession.networkStarted = true;
  platform::faults::inject(platform::faults::Op::NetworkCleanup, {-1, 10093});
  int wsaStatus = 0;
  camera::cleanupNetwork(&wsaStatus);
  EXPECT_EQ(wsaStatus, 10093);
  EXPECT_FALSE(gSession.networkStarted);
}

TEST(SessionState, TxLineHoldsALineAndForgetsAPassword) {
  gSession.ghTx = platform::createEvent();
  camera::sendLine("secret\r");
  char copy[256];
  camera::copyTxLine(copy, sizeof copy);
  EXPECT_STREQ(copy, "secret\r");
  EXPECT_EQ(platform::waitOne(gSession.ghTx, 0), platform::kWaitObject0);
  camera::forgetTxLine("other\r");
  EXPECT_STREQ(gSession.txLine, "secret\r");
  camera::forgetTxLine("secret\r");
  EXPECT_STREQ(gSession.txLine, "");
  platform::closeHandle(gSession.ghTx);
  gSession.ghTx = nullptr;
}

}  // namespace
