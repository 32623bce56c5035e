// Several sessions at once against camsim --cameras N, with the trace to a file: every line
// names its session, each session's lines (calls, hand-overs, sends, receives, results) carry
// its own name, and its receives show its own camera's name; the default session is s0 beside
// the handle sessions; and sessions that connect and end at once from threads of their own lose
// no line: the trace never closes or opens anew under a session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_control.h"
#include "camera_sessions.h"
#include "camsim.h"
#include "environment_variable.h"
#include "temporary_path.h"
#include "trace/session_trace.h"
#include "trace_lines.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLogin = "root";
constexpr const char* kPassword = "s3ss10ns-tr4ce";
constexpr int kTimeout = 5000;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The address k after a dotted quad: camsim --cameras serves camera k + 1 there.
std::string addressAfter(const std::string& ipv4, unsigned k) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(ipv4.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  const std::uint32_t v = (a << 24 | b << 16 | c << 8 | d) + k;
  return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
         std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

// camsim --cameras N in the background, cameras cam1 to camN from `first` on, killed at the end.
class Cameras {
 public:
  Cameras(const std::string& first, int count, const fs::path& folder)
      : first_(first), count_(count), output_(folder / "camsim.out") {
    const fs::path passwordFile = folder / "password";
    std::ofstream(passwordFile) << kPassword << "\n";
    std::vector<std::string> args{
        CAMSIM_EXE,        "--listen",           first, "--cameras", std::to_string(count),
        "--password-file", passwordFile.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, CAMSIM_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Cameras() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Cameras(const Cameras&) = delete;
  Cameras& operator=(const Cameras&) = delete;

  // Until camsim says it listens; false when it ended first or did not say so in time.
  bool listening() {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && pid_ > 0) {
      if (readAll(output_).find("listening on") != std::string::npos) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string said() const { return readAll(output_); }

  // Camera `i`, from 1: its address and its name.
  std::string address(int i) const { return addressAfter(first_, static_cast<unsigned>(i - 1)); }
  static std::string name(int i) { return "cam" + std::to_string(i); }
  // The camera at `address`, or 0.
  int at(const std::string& address) const {
    for (int i = 1; i <= count_; ++i) {
      if (this->address(i) == address) return i;
    }
    return 0;
  }

 private:
  std::string first_;
  int count_;
  fs::path output_;
  pid_t pid_ = 0;
};

// What the trace shows of one session.
struct SessionLines {
  std::vector<TraceLine> lines;
  std::string address;  // from its connect call
  // Its received text, the chunks joined (a line may have been split across receives).
  std::string receivedText() const {
    std::string text;
    for (const TraceLine& line : lines) {
      if (line.event != "recv") continue;
      const size_t colon = line.rest.find(": ");
      std::string shown = colon == std::string::npos ? line.rest : line.rest.substr(colon + 2);
      for (char c : shown) {
        if (c != '"') text += c;
      }
    }
    return text;
  }
  int count(const std::string& thread, const std::string& event, const std::string& start) const {
    int n = 0;
    for (const TraceLine& line : lines) {
      if (line.thread == thread && line.event == event && line.rest.rfind(start, 0) == 0) ++n;
    }
    return n;
  }
};

class SessionsTrace : public testing::Test {
 protected:
  void SetUp() override {
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = temporaryPath("camera_trace_sessions_" + test);
    fs::create_directories(folder_);
    path_ = folder_ / "trace.log";
    // The test's own addresses; the last part at most 200, so that the few cameras after the
    // first stay in its /24.
    const std::string address = camsim::loopbackAddressFor("SessionsTrace." + test);
    const size_t last = address.rfind('.') + 1;
    first_ = address.substr(0, last) + std::to_string(1 + std::stoi(address.substr(last)) % 200);
  }
  void TearDown() override {
    setVariable(trace::kVariable, nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The cameras, then the trace on for every connect from here on.
  void start(int cameras) {
    cameras_ = std::make_unique<Cameras>(first_, cameras, folder_);
    ASSERT_TRUE(cameras_->listening()) << cameras_->said();
    setVariable(trace::kVariable, path_.string().c_str());
  }

  // The trace by session, after checks that hold for every trace: every line in the format,
  // the password in none, "--" only on the trace's own lines, each session's lines within one
  // span of the trace from "on" to "off", and each session's receives naming only the camera
  // its connect went to.
  std::map<std::string, SessionLines> sessions() {
    setVariable(trace::kVariable, nullptr);
    const std::string log = readAll(path_);
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    std::vector<std::string> malformed;
    const std::vector<TraceLine> lines = traceLines(log, malformed);
    for (const std::string& line : malformed) ADD_FAILURE() << "not a trace line: " << line;
    std::vector<std::string> problems;
    spanOfEachSession(lines, problems);
    for (const std::string& problem : problems) ADD_FAILURE() << problem;

    std::map<std::string, SessionLines> by;
    const std::regex connectCall(
        R"re((_camera_connect|camera_session_connect) ip="([0-9.]+)" .*)re");
    for (const TraceLine& line : lines) {
      if (line.session == "--") {
        EXPECT_EQ(line.event, "trace") << line.text;
        continue;
      }
      EXPECT_TRUE(std::regex_match(line.session, std::regex(R"(s\d+)"))) << line.text;
      SessionLines& session = by[line.session];
      session.lines.push_back(line);
      std::smatch parts;
      if (line.event == "call" && std::regex_match(line.rest, parts, connectCall)) {
        session.address = parts[2];
      }
    }
    const std::regex named(R"(name: (\S+)<CR>)");
    for (const auto& [name, session] : by) {
      const int camera = cameras_->at(session.address);
      EXPECT_NE(camera, 0) << name << " connected to " << session.address;
      const std::string text = session.receivedText();
      EXPECT_NE(text.find("camera name: " + Cameras::name(camera) + "<CR><LF>"), std::string::npos)
          << name << ": " << text;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), named);
           it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1], Cameras::name(camera)) << name << ": " << text;
      }
    }
    return by;
  }

  fs::path folder_;
  fs::path path_;
  std::string first_;
  std::unique_ptr<Cameras> cameras_;
};

// One handle session's calls as a host makes them: connect, status, err 7, disconnect.
void driveHandle(camera_session* session, const std::string& address, std::vector<int>& codes) {
  char message[CAMERA_MESSAGE_SIZE] = {};
  int wsa = 0;
  codes.push_back(camera_session_connect(session, address.c_str(), CAMERA_TELNET_PORT, &wsa,
                                         message, kLogin, kPassword, kTimeout));
  codes.push_back(camera_session_cmd(session, "status", message, kTimeout));
  codes.push_back(camera_session_cmd(session, "err 7", message, kTimeout));
  codes.push_back(camera_session_disconnect(session, &wsa, message, kTimeout));
}

// The lines every connected session that ran status and err 7 has, on each of its threads.
void expectWholeSession(const std::string& name, const SessionLines& s, const std::string& connect,
                        const std::string& command, const std::string& disconnect) {
  SCOPED_TRACE(name);
  EXPECT_EQ(s.count("caller", "call", connect + " ip="), 1);
  EXPECT_EQ(s.count("caller", "result", connect + " -> 0 after "), 1);
  EXPECT_EQ(s.count("caller", "call", command + " command=\"status\""), 1);
  EXPECT_EQ(s.count("caller", "result", command + " -> 0 after "), 1);
  EXPECT_EQ(s.count("caller", "call", command + " command=\"err 7\""), 1);
  EXPECT_EQ(s.count("caller", "result", command + " -> 7 after "), 1);
  EXPECT_EQ(s.count("caller", "call", disconnect + " "), 1);
  EXPECT_EQ(s.count("caller", "result", disconnect + " -> 0 after "), 1);
  EXPECT_EQ(s.count("caller", "handover", "\"status<CR>\""), 1);
  EXPECT_EQ(s.count("caller", "handover", "<hidden>"), 1);
  EXPECT_EQ(s.count("tx", "send", "7: \"status<CR>\""), 1);
  EXPECT_EQ(s.count("tx", "send", "<hidden>"), 1);
  EXPECT_GE(s.count("rx", "send", "3: IAC "), 1);
  EXPECT_EQ(s.count("rx", "prompt", "app_main -> ghApp: response of "), 3);
  EXPECT_EQ(s.count("rx", "teardown", "rx worker ends"), 1);
  EXPECT_EQ(s.count("tx", "teardown", "tx worker ends"), 1);
  EXPECT_EQ(s.count("caller", "teardown", "releaseSession"), 1);
}

TEST_F(SessionsTrace, HandleSessionsAtOnceEachOnItsOwnLines) {
  constexpr int kSessions = 3;
  ASSERT_NO_FATAL_FAILURE(start(kSessions));
  std::vector<std::vector<int>> codes(kSessions);
  std::vector<std::thread> hosts;
  for (int i = 0; i < kSessions; ++i) {
    hosts.emplace_back([this, i, &codes] {
      camera_session* session = camera_session_create();
      driveHandle(session, cameras_->address(i + 1), codes[i]);
      camera_session_destroy(session);
    });
  }
  for (std::thread& host : hosts) host.join();
  for (const std::vector<int>& of : codes) EXPECT_EQ(of, (std::vector<int>{0, 0, 7, 0}));

  const std::map<std::string, SessionLines> by = sessions();
  ASSERT_EQ(by.size(), static_cast<size_t>(kSessions));
  std::set<std::string> addresses;
  for (const auto& [name, session] : by) {
    EXPECT_NE(name, "s0");
    addresses.insert(session.address);
    expectWholeSession(name, session, "camera_session_connect", "camera_session_cmd",
                       "camera_session_disconnect");
  }
  EXPECT_EQ(addresses.size(), static_cast<size_t>(kSessions));
}

// The default session, s0, beside two handle sessions named in the order they were made.
TEST_F(SessionsTrace, DefaultSessionBesideHandleSessions) {
  ASSERT_NO_FATAL_FAILURE(start(3));
  camera_session* first = camera_session_create();
  camera_session* second = camera_session_create();
  std::vector<int> firstCodes;
  std::vector<int> secondCodes;
  std::thread handles([&] {
    driveHandle(first, cameras_->address(2), firstCodes);
    driveHandle(second, cameras_->address(3), secondCodes);
  });
  char message[CAMERA_MESSAGE_SIZE] = {};
  int wsa = 0;
  std::vector<int> codes;
  codes.push_back(_camera_connect(cameras_->address(1).c_str(), CAMERA_TELNET_PORT, &wsa, message,
                                  kLogin, kPassword, kTimeout));
  codes.push_back(_camera_cmd("status", message, kTimeout));
  codes.push_back(_camera_cmd("err 7", message, kTimeout));
  codes.push_back(_camera_disconnect(&wsa, message, kTimeout));
  handles.join();
  camera_session_destroy(first);
  camera_session_destroy(second);
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 7, 0}));
  EXPECT_EQ(firstCodes, (std::vector<int>{0, 0, 7, 0}));
  EXPECT_EQ(secondCodes, (std::vector<int>{0, 0, 7, 0}));

  const std::map<std::string, SessionLines> by = sessions();
  ASSERT_EQ(by.size(), 3U);
  ASSERT_EQ(by.count("s0"), 1U);
  EXPECT_EQ(by.at("s0").address, cameras_->address(1));
  expectWholeSession("s0", by.at("s0"), "_camera_connect", "_camera_cmd", "_camera_disconnect");
  std::map<int, std::string> byCamera;
  for (const auto& [name, session] : by) {
    if (name == "s0") continue;
    byCamera[cameras_->at(session.address)] = name;
    expectWholeSession(name, session, "camera_session_connect", "camera_session_cmd",
                       "camera_session_disconnect");
  }
  ASSERT_EQ(byCamera.size(), 2U);
  EXPECT_EQ(std::stoi(byCamera[3].substr(1)), std::stoi(byCamera[2].substr(1)) + 1)
      << byCamera[2] << " " << byCamera[3];
}

// Sessions made, connected and ended at once from threads of their own, over and over, each
// opening or closing the trace as the first or the last: every session's calls and results
// are in the trace, each session's lines within one span of it.
TEST_F(SessionsTrace, SessionsConnectingAndEndingAtOnceLoseNoLine) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  ASSERT_NO_FATAL_FAILURE(start(kThreads));
  std::vector<std::thread> hosts;
  std::vector<std::vector<int>> codes(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([this, t, &codes] {
      const std::string address = cameras_->address(t + 1);
      for (int round = 0; round < kRounds; ++round) {
        char message[CAMERA_MESSAGE_SIZE] = {};
        int wsa = 0;
        camera_session* session = camera_session_create();
        codes[t].push_back(camera_session_connect(session, address.c_str(), CAMERA_TELNET_PORT,
                                                  &wsa, message, kLogin, kPassword, kTimeout));
        const std::string echo = "echo r" + std::to_string(round);
        codes[t].push_back(camera_session_cmd(session, echo.c_str(), message, kTimeout));
        // Every other round the handle's end disconnects.
        if (round % 2 == 0) {
          codes[t].push_back(camera_session_disconnect(session, &wsa, message, kTimeout));
        }
        camera_session_destroy(session);
      }
    });
  }
  for (std::thread& host : hosts) host.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(codes[t], std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "thread " << t;
  }

  const std::map<std::string, SessionLines> by = sessions();
  EXPECT_EQ(by.size(), static_cast<size_t>(kThreads * kRounds));
  std::map<int, std::set<int>> roundsOfCamera;
  const std::regex echo(R"re(camera_session_cmd command="echo r(\d+)" .*)re");
  for (const auto& [name, s] : by) {
    SCOPED_TRACE(name);
    int round = -1;
    for (const TraceLine& line : s.lines) {
      std::smatch parts;
      if (line.event == "call" && std::regex_match(line.rest, parts, echo)) {
        round = std::stoi(parts[1]);
      }
    }
    ASSERT_GE(round, 0);
    roundsOfCamera[cameras_->at(s.address)].insert(round);
    const std::string ending =
        round % 2 == 0 ? "camera_session_disconnect" : "camera_session_destroy";
    EXPECT_EQ(s.count("caller", "call", "camera_session_connect ip="), 1);
    EXPECT_EQ(s.count("caller", "result", "camera_session_connect -> 0 after "), 1);
    EXPECT_EQ(s.count("caller", "call", "camera_session_cmd "), 1);
    EXPECT_EQ(s.count("caller", "result", "camera_session_cmd -> 0 after "), 1);
    EXPECT_EQ(s.count("caller", "call", ending), 1);
    EXPECT_EQ(s.count("caller", "result", ending + " -> 0 after "), 1);
    EXPECT_EQ(s.count("tx", "send", "4: \"bye<CR>\""), 1);
    EXPECT_EQ(s.count("rx", "teardown", "rx worker ends"), 1);
    EXPECT_EQ(s.count("caller", "teardown", "releaseSession"), 1);
    EXPECT_NE(s.receivedText().find("echo r" + std::to_string(round) + "<CR><LF>"),
              std::string::npos);
  }
  for (int t = 1; t <= kThreads; ++t) {
    EXPECT_EQ(roundsOfCamera[t].size(), static_cast<size_t>(kRounds)) << "camera " << t;
  }
}

}  // namespace
