#include <string>
#include <vector>

#include "camera_fixture.h"
#include "telnet/protocol_rx.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(CameraTest, FullRoadSendsTheExactLinesAndReturnsTheTexts) {
  camsim::Server& camera = startCamera();
  ASSERT_EQ(connect(), 0) << message();
  EXPECT_EQ(wsa_, 0);
  const std::string startup = message();
  EXPECT_TRUE(contains(startup, "login:")) << startup;
  EXPECT_TRUE(contains(startup, "~ #")) << startup;
  EXPECT_TRUE(contains(startup, "OK>")) << startup;
  EXPECT_FALSE(contains(startup, kPassword));
  EXPECT_EQ(camera::gSession.cameraReady.load(), 1);

  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_TRUE(contains(message(), "OK>")) << message();
  EXPECT_EQ(command("err 12"), 12);
  EXPECT_TRUE(contains(message(), "Error 12:")) << message();
  EXPECT_EQ(command("warn 3"), 3);

  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(wsa_, 0);
  EXPECT_TRUE(contains(message(), "app_main: bye")) << message();
  EXPECT_TRUE(contains(message(), "~ #")) << message();

  ASSERT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
  // The camera closes while it handles "exit"; the empty line after it is recorded next.
  camera.waitForLines(9, std::chrono::seconds(5), 0);
  EXPECT_EQ(camera.lines(0), (Lines{kLogin, kPassword, "app_main", "status", "err 12", "warn 3",
                                    "bye", "exit", ""}));
  const std::string wire = camera.received(0);
  EXPECT_TRUE(contains(wire, "bye\r")) << "bye line";
  EXPECT_TRUE(contains(wire, "exit\r\r")) << "exit with two carriage returns";
  EXPECT_FALSE(contains(wire, "\n")) << "no line feed is ever sent";
  expectNothingLeft();
}

// What a session holds in the platform layer while it is open, all of it given back at
// disconnect: the login, password, shell, app, transmit and receive events, the session
// mutex, the two workers and the connection. Windows keeps the count of its kernel objects
// itself: there the process holds as many handles after the session as before it, counted
// with no camera running (its threads hold handles of their own) and after a first session
// (the process's first leaves what the network stack then keeps for the process).
TEST_F(CameraTest, SessionGivesBackEveryPlatformObject) {
  const bool countHandles = testsupport::processHandles() >= 0;
  int handlesBefore = -1;
  if (countHandles) {
    startCamera();
    ASSERT_EQ(connect(), 0) << message();
    ASSERT_EQ(disconnect(), 0) << message();
    camera_.reset();
    handlesBefore = testsupport::processHandles();
  }
  startCamera();
  ASSERT_EQ(connect(), 0) << message();
  const platform::LiveObjects open = platform::liveObjects();
  if (open.events >= 0) {
    EXPECT_EQ(open.events - objectsBefore_.events, 6);
    EXPECT_EQ(open.mutexes - objectsBefore_.mutexes, 1);
    EXPECT_EQ(open.threads - objectsBefore_.threads, 2);
  }
  EXPECT_EQ(open.sockets - objectsBefore_.sockets, 1);
  EXPECT_EQ(command("status"), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  expectObjectsAsBefore();
  if (countHandles) {
    camera_.reset();
    EXPECT_EQ(testsupport::processHandles(), handlesBefore);
  }
}

TEST_F(CameraTest, NegotiationAnswersAsATelnetClient) {
  camsim::Server& camera = startCamera();
  ASSERT_EQ(connect(), 0) << message();
  const std::vector<std::string> seen = camera.observations();
  for (const char* expected : {"got WILL 24", "got DO 1", "got WONT 31"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
  }
  EXPECT_EQ(camera.terminalTypes(), (Lines{"ANSI"}));
  EXPECT_TRUE(camera.protocolErrors().empty());
  ASSERT_EQ(disconnect(), 0) << message();
}

// The names the library answers from here on: the cycle ANSI, ANSI, NVT.
Lines nextTerminalTypes(int count) {
  Lines names;
  int counter = CProtocolRx::termTypeCounter();
  for (int i = 0; i < count; ++i) {
    counter = counter == 2 ? 0 : counter + 1;
    names.push_back(counter == 0 ? "NVT" : "ANSI");
  }
  return names;
}

TEST_F(CameraTest, TerminalTypeCycleGoesOnAcrossSessions) {
  const Lines expected = nextTerminalTypes(4);
  camsim::Scenario scenario = healthy();
  scenario.terminalTypeRequests = 2;
  camsim::Server& camera = startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(camera.terminalTypes(0), (Lines{expected[0], expected[1]}));
  ASSERT_EQ(connect(), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  EXPECT_EQ(camera.terminalTypes(1), (Lines{expected[2], expected[3]}));
}

TEST_F(CameraTest, CHostRoadThroughThePublicHeaderOnly) {
  startCamera();
  char text[CAMERA_MESSAGE_SIZE];
  int wsa = -1;
  ASSERT_EQ(_camera_connect(address_.c_str(), 23, &wsa, text, kLogin, kPassword, 5000), 0) << text;
  EXPECT_EQ(_camera_cmd("version", text, 5000), 0) << text;
  EXPECT_EQ(_camera_disconnect(&wsa, text, 5000), 0) << text;
  EXPECT_EQ(wsa, 0);
}

}  // namespace
