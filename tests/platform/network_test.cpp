// Network start-up and TCP sockets against a loopback listener built on the OS API.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "loopback.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "test_threads.h"

namespace {

using namespace platform;
using platform_test::Listener;
using platform_test::Peer;
using platform_test::TestThread;
using Clock = std::chrono::steady_clock;

constexpr int kLongMs = 10000;

Ipv4Address loopbackAddress(uint16_t port) {
  Ipv4Address address;
  address.family = kFamilyIpv4;
  address.port = hostToNetwork16(port);
  std::memcpy(&address.address, "\x7f\x00\x00\x01", 4);
  return address;
}

TEST(Network, StartupGrantsTheRequestedVersionAndCleanupBalancesIt) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    NetworkInfo info;
    ASSERT_EQ(networkStartup(0x0101, &info), 0);
    EXPECT_EQ(info.version, 0x0101);
    EXPECT_GE(info.highVersion & 0xFF, 1) << "highest supported major version";
    // Nested start-ups are counted; each is matched by a clean-up.
    NetworkInfo nested;
    ASSERT_EQ(networkStartup(0x0101, &nested), 0);
    EXPECT_EQ(nested.version, 0x0101);
    EXPECT_EQ(networkCleanup(), 0);
    EXPECT_EQ(networkCleanup(), 0);
  }
}

TEST(Network, HostToNetwork16PutsTheHighByteFirst) {
  const uint16_t value = hostToNetwork16(0x1234);
  unsigned char bytes[2];
  std::memcpy(bytes, &value, 2);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
}

// Sockets need the stack started (on Windows); the listener is the far end.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkInfo info;
    ASSERT_EQ(networkStartup(0x0101, &info), 0);
    started_ = true;
    ASSERT_TRUE(listener_.valid());
  }
  void TearDown() override {
    socketClose(socket_);
    if (started_) {
      EXPECT_EQ(networkCleanup(), 0);
    }
  }

  // Creates the socket under test, connects it to the listener and accepts the far end.
  void connectToListener() {
    socket_ = socketCreate();
    ASSERT_NE(socket_, nullptr);
    ASSERT_EQ(socketConnect(socket_, loopbackAddress(listener_.port()), kLongMs), 0);
    peer_ = listener_.accept(kLongMs);
    ASSERT_TRUE(peer_.valid());
  }

  // Receives exactly `length` bytes on the socket under test.
  std::string receiveExactly(int length) {
    std::string received;
    char buffer[256];
    while (static_cast<int>(received.size()) < length) {
      const int got = socketRecv(socket_, buffer, length - static_cast<int>(received.size()));
      if (got <= 0) break;
      received.append(buffer, static_cast<size_t>(got));
    }
    return received;
  }

  Listener listener_;
  Peer peer_;
  Socket socket_ = nullptr;
  bool started_ = false;
};

TEST_F(SocketTest, ConnectedSocketCarriesDataBothWays) {
  ASSERT_NO_FATAL_FAILURE(connectToListener());
  const std::string out = "camera 1 status\r\n";
  EXPECT_EQ(socketSend(socket_, out.data(), static_cast<int>(out.size())),
            static_cast<int>(out.size()));
  EXPECT_EQ(peer_.receive(out.size(), kLongMs), out);

  const std::string in = "\xff\xfb\x01ok\r\n";  // binary bytes pass unchanged
  ASSERT_TRUE(peer_.sendAll(in));
  EXPECT_EQ(receiveExactly(static_cast<int>(in.size())), in);
}

// The test seam's short send: one faked send takes only the first bytes, the next is whole.
TEST_F(SocketTest, ShortSendInjectionSendsOnlyTheFirstBytesOnce) {
  ASSERT_NO_FATAL_FAILURE(connectToListener());
  faults::inject(faults::Op::ShortSend, faults::Injection{2, 0});
  EXPECT_EQ(socketSend(socket_, "ping\r\n", 6), 2);
  EXPECT_EQ(socketSend(socket_, "ng\r\n", 4), 4);
  EXPECT_EQ(peer_.receive(6, kLongMs), "ping\r\n");
}

TEST_F(SocketTest, ReceiveReturnsZeroWhenThePeerCloses) {
  ASSERT_NO_FATAL_FAILURE(connectToListener());
  peer_.close();
  char buffer[16];
  EXPECT_EQ(socketRecv(socket_, buffer, sizeof buffer), 0);
}

TEST_F(SocketTest, InterruptWakesAReceiveBlockedInAnotherThread) {
  ASSERT_NO_FATAL_FAILURE(connectToListener());
  Socket socket = socket_;
  TestThread receiver([socket] {
    char buffer[16];
    return socketRecv(socket, buffer, sizeof buffer);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(waitOne(receiver.handle(), 0), kWaitTimeout) << "recv returned with no data";

  EXPECT_EQ(socketInterrupt(socket_), 0);
  const bool woke = receiver.join(5000);
  if (!woke) peer_.abort();  // unblock it so the test can end
  ASSERT_TRUE(woke) << "socketInterrupt did not wake the blocked receive";
  EXPECT_LE(receiver.exitCode(), 0);

  // Later transfers fail; the socket itself is still ours to close.
  char buffer[4];
  EXPECT_EQ(socketRecv(socket_, buffer, sizeof buffer), -1);
  EXPECT_EQ(socketSend(socket_, "x", 1), -1);
}

TEST_F(SocketTest, SendAfterThePeerClosedFailsWithoutKillingTheProcess) {
  ASSERT_NO_FATAL_FAILURE(connectToListener());
  peer_.close();
  // The first sends may still be buffered; once the reset arrives they must fail, and
  // on POSIX without raising SIGPIPE (which would end this process).
  int result = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLongMs);
  while (Clock::now() < deadline) {
    result = socketSend(socket_, "ping\r\n", 6);
    if (result < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(socketSend(socket_, "ping\r\n", 6), -1);
}

TEST_F(SocketTest, ConnectToAClosedPortFailsWithinTheLimit) {
  socket_ = socketCreate();
  ASSERT_NE(socket_, nullptr);
  constexpr int kLimitMs = 3000;
  const auto start = Clock::now();
  EXPECT_EQ(socketConnect(socket_, loopbackAddress(platform_test::closedLoopbackPort()), kLimitMs),
            -1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLimitMs + 2000));
  EXPECT_NE(networkLastError(), 0);
}

TEST_F(SocketTest, NullSocketIsRefused) {
  char buffer[4];
  EXPECT_EQ(socketConnect(nullptr, loopbackAddress(listener_.port()), 100), -1);
  EXPECT_EQ(socketSend(nullptr, "x", 1), -1);
  EXPECT_EQ(socketRecv(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(socketInterrupt(nullptr), -1);
  socketClose(nullptr);  // ignored
}

TEST_F(SocketTest, UnconnectedSocketCanBeClosed) {
  Socket socket = socketCreate();
  ASSERT_NE(socket, nullptr);
  socketClose(socket);
}

TEST_F(SocketTest, InterruptedSocketClosesOnce) {
  ASSERT_NO_FATAL_FAILURE(connectToListener());
  ASSERT_EQ(socketInterrupt(socket_), 0);
  socketClose(socket_);
  socket_ = nullptr;
  // The far end sees the connection end.
  EXPECT_EQ(peer_.receive(1, kLongMs), "");
  // A new connection works: the closed one left nothing behind that it could disturb.
  ASSERT_NO_FATAL_FAILURE(connectToListener());
  EXPECT_EQ(socketSend(socket_, "a", 1), 1);
  EXPECT_EQ(peer_.receive(1, kLongMs), "a");
}

}  // namespace
