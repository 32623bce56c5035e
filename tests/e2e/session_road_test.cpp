#include <string>
#include <vector>

#include "camera_fixture.h"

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
  EXPECT_EQ(camera::defaultSession().state.cameraReady.load(), 1);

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
// mutex, the two workers and the connection.
TEST_F(CameraTest, SessionGivesBackEveryPlatformObject) {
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
}

// The same from the operating system's side (on Windows, which keeps the count of its kernel
// objects itself, the only one): the process holds as many handles after a session as before
// it. Counted with no camera running (its threads hold handles of their own) and after a first
// session (the process's first leaves what the network stack keeps for the process). Some
// objects of the process are made once, when first needed (the event of a lock that is first
// waited for under load), while a session that keeps a handle changes the count every time: a
// session that changed it is followed by up to two more, one of which must leave it as it was.
TEST_F(CameraTest, SessionLeavesTheProcessAsManyHandlesAsBefore) {
  const auto session = [this] {
    startCamera();
    const bool done = connect() == 0 && command("status") == 0 && disconnect() == 0;
    camera_.reset();
    return done;
  };
  ASSERT_GE(testsupport::processHandles(), 0);
  ASSERT_TRUE(session()) << message();
  int before = testsupport::processHandles();
  ASSERT_TRUE(session()) << message();
  int after = testsupport::processHandles();
  for (int more = 0; more < 2 && after != before; ++more) {
    before = after;
    ASSERT_TRUE(session()) << message();
    after = testsupport::processHandles();
  }
  EXPECT_EQ(after, before);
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
  int counter = camera::defaultSession().state.negotiation.termTypeCounter;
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
