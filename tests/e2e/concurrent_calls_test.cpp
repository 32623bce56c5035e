// Host threads that call the exports at once: the calls take turns, each gets its own
// answer, and a call that cannot get its turn in time says so instead of waiting on.
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "camera_fixture.h"
#include "expected_texts.h"

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr const char* kBusy =
    "Error -102: ORVEL_ERROR_ILLEGAL_CALL; Another camera call is in progress, please make one "
    "call at a time.\n";

// A command, a text only its own answer holds, and texts its answer never holds.
struct Answer {
  const char* command;
  int code;
  const char* text;
  std::vector<const char*> foreign;
};

const Answer kErr12{"err 12", 12, "Error 12: simulated error", {"sensor: ready"}};
const Answer kStatus{"status", 0, "sensor: ready", {"Error 12", "app_main: bye", "login:"}};

// How the calls of one thread ended.
struct Tally {
  int answered = 0;
  int busy = 0;
  int notReady = 0;
  std::vector<std::string> wrong;  // anything else, with its text
};

// Runs `answer.command` `rounds` times or until `stop` is set. Every call must end in the
// command's own answer, the busy answer, or, when allowed, the not-ready answer.
Tally runCommands(const Answer& answer, int rounds, bool notReadyAllowed = false,
                  const std::atomic<bool>* stop = nullptr) {
  Tally tally;
  char message[CAMERA_MESSAGE_SIZE];
  for (int i = 0; i < rounds && (stop == nullptr || !stop->load()); ++i) {
    const int code = _camera_cmd(answer.command, message, kTimeout);
    const std::string text = message;
    bool own = code == answer.code && contains(text, answer.text);
    for (const char* other : answer.foreign) own = own && !contains(text, other);
    if (own) {
      ++tally.answered;
    } else if (code == CAMERA_ERR_ILLEGAL_CALL && text == kBusy) {
      ++tally.busy;
    } else if (notReadyAllowed && code == CAMERA_ERR_NOT_READY && text == kNotReady) {
      ++tally.notReady;
    } else {
      tally.wrong.push_back(std::to_string(code) + ": " + text);
    }
  }
  return tally;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n---\n";
  return all;
}

class ConcurrentCalls : public CameraTest {};

TEST_F(ConcurrentCalls, CommandsFromTwoThreadsEachGetTheirOwnAnswer) {
  camsim::Server& camera = startCamera();
  ASSERT_EQ(connect(), 0) << message();
  constexpr int kRounds = 20;
  Tally errors;
  Tally statuses;
  std::thread first([&] { errors = runCommands(kErr12, kRounds); });
  std::thread second([&] { statuses = runCommands(kStatus, kRounds); });
  first.join();
  second.join();

  EXPECT_TRUE(errors.wrong.empty()) << joined(errors.wrong);
  EXPECT_TRUE(statuses.wrong.empty()) << joined(statuses.wrong);
  EXPECT_GT(errors.answered, 0);
  EXPECT_GT(statuses.answered, 0);
  // The camera saw whole lines, one command after the other.
  const Lines lines = camera.lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(3 + errors.answered + statuses.answered));
  for (size_t i = 3; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i] == kErr12.command || lines[i] == kStatus.command) << lines[i];
  }
  EXPECT_EQ(command("version"), 0) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  expectNothingLeft();
}

TEST_F(ConcurrentCalls, ConnectDisconnectCyclesAgainstCommandsFromAnotherThread) {
  camsim::Server& camera = startCamera();
  constexpr int kCycles = 6;
  std::atomic<bool> cyclesDone{false};
  int sessions = 0;
  int ended = 0;
  std::vector<std::string> wrong;
  Tally statuses;

  std::thread cycler([&] {
    char text[CAMERA_MESSAGE_SIZE];
    int wsa = 0;
    const auto busy = [&](int code) {
      return code == CAMERA_ERR_ILLEGAL_CALL && std::string(text) == kBusy;
    };
    for (int i = 0; i < kCycles; ++i) {
      const int connected = _camera_connect(address_.c_str(), CAMERA_TELNET_PORT, &wsa, text,
                                            kLogin, kPassword, kTimeout);
      if (connected != 0) {
        if (!busy(connected)) wrong.push_back("connect " + std::to_string(connected) + ": " + text);
        continue;
      }
      ++sessions;
      // A disconnect that did not get its turn leaves the session: try again.
      for (int attempt = 0; attempt < 10; ++attempt) {
        const int code = _camera_disconnect(&wsa, text, kTimeout);
        if (busy(code)) continue;
        if (code == 0 && contains(text, "app_main: bye")) {
          ++ended;
        } else {
          wrong.push_back("disconnect " + std::to_string(code) + ": " + text);
        }
        break;
      }
    }
    cyclesDone.store(true);
  });
  std::thread commander(
      [&] { statuses = runCommands(kStatus, std::numeric_limits<int>::max(), true, &cyclesDone); });
  cycler.join();
  commander.join();

  EXPECT_TRUE(wrong.empty()) << joined(wrong);
  EXPECT_TRUE(statuses.wrong.empty()) << joined(statuses.wrong);
  EXPECT_GT(sessions, 0);
  EXPECT_EQ(ended, sessions);
  // Turns go in order of arrival: the commands get in between a connect and its disconnect.
  EXPECT_GT(statuses.answered, 0);
  // Each connection carried one whole session: login, commands, bye, exit.
  ASSERT_EQ(camera.connectionCount(), static_cast<size_t>(sessions));
  size_t commandsOnWire = 0;
  for (size_t c = 0; c < camera.connectionCount(); ++c) {
    ASSERT_TRUE(camera.waitForClose(c, std::chrono::seconds(5)));
    const Lines lines = camera.lines(c);
    ASSERT_GE(lines.size(), 6U);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), (Lines{kLogin, kPassword, "app_main"}));
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"bye", "exit", ""}));
    for (size_t i = 3; i + 3 < lines.size(); ++i) {
      EXPECT_EQ(lines[i], kStatus.command);
      ++commandsOnWire;
    }
  }
  EXPECT_EQ(commandsOnWire, static_cast<size_t>(statuses.answered));
  expectNothingLeft();
}

// A call made while an acquisition holds the turn. A call whose limit is below the minimum,
// or INFINITE, waits the minimum limit for its turn.
using BlockedCall = std::function<int(const char* address, char* message, int* wsa)>;

struct BlockedCase {
  const char* name;
  BlockedCall call;
  bool getsTurn;     // its limit outlasts the acquisition: it waits and gets the status answer
  const char* text;  // otherwise: what the caller's buffer holds afterwards
};

class ConcurrentBlockedCall : public CameraTest, public testing::WithParamInterface<BlockedCase> {};

TEST_P(ConcurrentBlockedCall, WaitsAtMostItsLimitForTheCallInProgress) {
  const BlockedCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  scenario.acqDelay = std::chrono::milliseconds(4000);
  camsim::Server& camera = startCamera(scenario);
  ASSERT_EQ(connect(), 0) << message();

  std::atomic<bool> acqDone{false};
  int acqCode = 0;
  std::string acqText;
  std::thread acquirer([&] {
    char text[CAMERA_MESSAGE_SIZE];
    acqCode = _camera_cmd("acq", text, 8000);
    acqText = text;
    acqDone.store(true);
  });
  // The acquisition holds the turn once its line reached the camera.
  const bool acqSent = camera.waitForLines(4, std::chrono::seconds(5));
  char text[CAMERA_MESSAGE_SIZE] = "untouched";  // stays so when no buffer is passed
  int wsa = -12345;
  const auto started = Clock::now();
  const int code = c.call(address_.c_str(), text, &wsa);
  const auto took = Clock::now() - started;
  const bool acqDoneFirst = acqDone.load();
  acquirer.join();

  ASSERT_TRUE(acqSent);
  EXPECT_EQ(acqCode, 0) << acqText;
  EXPECT_TRUE(contains(acqText, "acquisition complete")) << acqText;
  if (c.getsTurn) {
    EXPECT_TRUE(acqDoneFirst);
    EXPECT_EQ(code, 0) << text;
    EXPECT_TRUE(contains(text, kStatus.text)) << text;
  } else {
    EXPECT_FALSE(acqDoneFirst) << "gave up before the acquisition ended";
    // Every such call has a limit of at most 2000 ms or none usable: it waits the minimum.
    EXPECT_GE(took, std::chrono::milliseconds(1900)) << "waited less than the minimum limit";
    EXPECT_LT(took, std::chrono::seconds(6)) << "no hang";
    EXPECT_EQ(code, CAMERA_ERR_ILLEGAL_CALL) << text;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(wsa, -12345) << "the network status is not touched";
  }
  // The session goes on as before.
  EXPECT_EQ(command("status"), 0) << message();
  EXPECT_TRUE(contains(message(), kStatus.text)) << message();
  ASSERT_EQ(disconnect(), 0) << message();
  expectNothingLeft();
}

// The blocked call: a command, disconnect or connect with its time limit.
BlockedCall commandCall(const char* line, int timeout, bool withBuffer = true) {
  return [=](const char*, char* m, int*) {
    return _camera_cmd(line, withBuffer ? m : nullptr, timeout);
  };
}
BlockedCall disconnectCall(int timeout) {
  return [=](const char*, char* m, int* wsa) { return _camera_disconnect(wsa, m, timeout); };
}
BlockedCall connectCall(int timeout) {
  return [=](const char* address, char* m, int* wsa) {
    return _camera_connect(address, CAMERA_TELNET_PORT, wsa, m, kLogin, kPassword, timeout);
  };
}

constexpr bool kGetsTurn = true, kGivesUp = false;
constexpr bool kNoBuffer = false;

INSTANTIATE_TEST_SUITE_P(
    Table, ConcurrentBlockedCall,
    testing::ValuesIn(std::vector<BlockedCase>{
        {"Command", commandCall("status", 2000), kGivesUp, kBusy},
        // No usable limit of its own: it waits the minimum limit.
        {"CommandBelowMinimum", commandCall("status", 1999), kGivesUp, kBusy},
        {"CommandFarBelowMinimum", commandCall("status", 100), kGivesUp, kBusy},
        {"AcquisitionWithoutLimit", commandCall("acq", CAMERA_INFINITE), kGivesUp, kBusy},
        {"NoMessageBuffer", commandCall("status", 2000, kNoBuffer), kGivesUp, "untouched"},
        {"Disconnect", disconnectCall(2000), kGivesUp, kBusy},
        {"Connect", connectCall(2000), kGivesUp, kBusy},
        {"CommandWithLongerLimit", commandCall("status", 8000), kGetsTurn, nullptr}}),
    [](const testing::TestParamInfo<BlockedCase>& info) { return info.param.name; });

}  // namespace
