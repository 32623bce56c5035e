// The trace object: where it writes, the line format, the password, the size bound, and
// several threads writing at once.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "trace/session_trace.h"
#include "trace/trace_users.h"
#include "environment_variable.h"
#include "temporary_path.h"
#include "trace_lines.h"

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using trace::Argument;
using trace::SessionTrace;
using trace::Thread;

constexpr const char* kPassword = "pa55-w0rd";

class TraceFile : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        temporaryPath("camera_trace_" +
                      std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "trace.log").string();
  }
  void TearDown() override {
    trace_.close();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::stringstream all(contents());
    for (std::string line; std::getline(all, line);) result.push_back(line);
    return result;
  }

  fs::path folder_;
  std::string path_;
  SessionTrace trace_;
  trace::Source source_;  // a session's
};

// What a session's events look like, password included where a careless trace would show it.
void traceLogin(SessionTrace& t, trace::Source& s) {
  t.addSecret(&s, kPassword);
  const int64_t started = SessionTrace::now();
  t.call(&s, "_camera_connect",
         {Argument::text("ip", "127.0.0.1"), Argument::number("port", 23),
          Argument::pointer("wsaStatus", &started), Argument::pointer("message", nullptr),
          Argument::text("login", "root"), Argument::hidden("password"),
          Argument::number("timeout", 5000)});
  t.received(&s, "\xff\xfd\x18login: ", 10);
  t.prompt(&s, "login:", "ghLogin");
  t.handedOver(&s, "root\r", false);
  t.sent(&s, Thread::Tx, "root\r", 5);
  t.received(&s, "Password: ", 10);
  t.handedOver(&s, "pa55-w0rd\r", true);
  t.sent(&s, Thread::Tx, "pa55-w0rd\r", 10, true);
  t.received(&s, "pa55", 4);  // the camera echoes the password, split over two receives
  t.received(&s, "-w0rd\r\n~ # ", 11);
  t.sent(&s, Thread::Rx, "pa55-w0rd", 9);  // not marked secret, still masked
  t.handedOver(&s, "pa55-w0rd\r", false);
  t.wait(&s, Thread::Caller, "connectWaitSet", 6, 5000, 2, started,
         {"ghLogin", "ghPassword", "ghSys"});
  t.prompt(&s, "OK>", "ghApp", 120, 0);
  t.teardown(&s, Thread::Caller, "releaseSession");
  t.result(&s, "_camera_connect", 0, started);
  t.clearSecrets(&s);
}

// The session's name on each of its lines, "--" on the trace's own.
TEST_F(TraceFile, LinesHaveTimestampSessionThreadAndOneEventAndNeverThePassword) {
  ASSERT_TRUE(trace_.open(path_.c_str()));
  traceLogin(trace_, source_);
  trace_.close();
  const std::string all = contents();
  EXPECT_EQ(all.find("pa55"), std::string::npos) << all;
  EXPECT_EQ(all.find("w0rd"), std::string::npos) << all;
  const std::string name = source_.name();
  ASSERT_TRUE(std::regex_match(name, std::regex(R"(s[1-9]\d*)"))) << name;
  const std::regex format(R"(\d+\.\d{6} (\S+) (caller|tx    |rx    ) ([a-z]+)( .*)?)");
  const std::vector<std::string> written = lines();
  ASSERT_GE(written.size(), 3U);
  for (const std::string& line : written) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, format)) << line;
    EXPECT_EQ(parts[1], parts[3] == "trace" ? "--" : name) << line;
  }
  EXPECT_NE(written.front().find(" -- caller trace on, limit "), std::string::npos);
  EXPECT_NE(written.back().find(" -- caller trace off"), std::string::npos);
  for (const char* expected :
       {"caller call _camera_connect ip=\"127.0.0.1\" port=23 wsaStatus=set message=null "
        "login=\"root\" password=<hidden> timeout=5000\n",
        "rx     recv 10: IAC DO TTYPE \"login: \"\n", "rx     prompt login: -> ghLogin\n",
        "caller handover \"root<CR>\"\n", "tx     send 5: \"root<CR>\"\n",
        "caller handover <hidden>\n", "tx     send <hidden>\n", "rx     recv (held back)\n",
        "rx     recv <hidden> \"<CR><LF>~ # \"\n", "rx     send <hidden>\n",
        "caller wait connectWaitSet limit=5000 -> signalled 2 (ghSys) after ",
        "rx     prompt OK> -> ghApp: response of 120 bytes, result 0\n",
        "caller teardown releaseSession\n", "caller result _camera_connect -> 0 after "}) {
    EXPECT_NE(all.find(" " + name + " " + expected), std::string::npos) << expected << "\n" << all;
  }
}

// A command that holds the password: its call line hides it as its hand-over line does, also
// when the password would straddle the cut of a long argument.
TEST_F(TraceFile, CommandArgumentHoldingThePasswordIsHidden) {
  ASSERT_TRUE(trace_.open(path_.c_str()));
  trace_.addSecret(&source_, kPassword);
  const std::string straddling = std::string(60, 'x') + kPassword;
  for (const std::string& command : {std::string("echo ") + kPassword, straddling}) {
    trace_.call(&source_, "_camera_cmd", {Argument::text("command", command.c_str())});
  }
  trace_.close();
  const std::string all = contents();
  EXPECT_EQ(all.find("pa55"), std::string::npos) << all;
  EXPECT_NE(all.find("call _camera_cmd command=<hidden>\n"), std::string::npos) << all;
}

// Connect reopens the trace while a session left in place may still be receiving: its
// password stays masked in the reopened trace until its connection has ended.
TEST_F(TraceFile, ReopeningKeepsThePasswordMasked) {
  ASSERT_TRUE(trace_.open(path_.c_str()));
  trace_.addSecret(&source_, kPassword);
  ASSERT_TRUE(trace_.open(path_.c_str()));
  trace_.received(&source_, "pa55-w0rd\r\n", 11);
  trace_.clearSecrets(&source_);  // its connection ended
  trace_.close();
  ASSERT_TRUE(trace_.open(path_.c_str()));
  trace_.received(&source_, "pa55-w0rd\r\n", 11);
  trace_.close();
  const std::string all = contents();
  EXPECT_EQ(all.find("pa55"), all.rfind("pa55")) << all;
  EXPECT_NE(all.find("recv <hidden> \"<CR><LF>\""), std::string::npos) << all;
  EXPECT_NE(all.find("recv 11: \"pa55-w0rd<CR><LF>\""), std::string::npos) << all;
}

TEST_F(TraceFile, WaitOutcomesByName) {
  ASSERT_TRUE(trace_.open(path_.c_str()));
  const int64_t started = SessionTrace::now();
  trace_.wait(&source_, Thread::Caller, "ghMutex", 1, platform::kInfinite,
              platform::kWaitAbandoned0, started, {"ghMutex"});
  trace_.wait(&source_, Thread::Caller, "responseWaitSet", 4, 2000, platform::kWaitTimeout,
              started);
  trace_.wait(&source_, Thread::Caller, "workerSet", 2, 2000, platform::kWaitFailed, started);
  trace_.wait(&source_, Thread::Caller, "workerSet", 2, 2000, 77, started);
  trace_.teardown(&source_, Thread::Caller, "stopReceiver", -8);
  trace_.close();
  const std::string all = contents();
  for (const char* expected :
       {"wait ghMutex limit=INFINITE -> abandoned 0 (ghMutex) after ",
        "wait responseWaitSet limit=2000 -> timeout after ", "wait workerSet limit=2000 -> failed",
        "wait workerSet limit=2000 -> returned 77", "teardown stopReceiver -> -8"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  }
}

TEST_F(TraceFile, AppendsToWhatTheFileHeld) {
  { std::ofstream(path_, std::ios::binary) << "earlier session\n"; }
  ASSERT_TRUE(trace_.open(path_.c_str()));
  trace_.note(&source_, Thread::Caller, "second");
  trace_.close();
  const std::vector<std::string> all = lines();
  ASSERT_GE(all.size(), 3U);
  EXPECT_EQ(all.front(), "earlier session");
  EXPECT_NE(all[2].find("note second"), std::string::npos);
}

TEST_F(TraceFile, StopsAtItsLimitWithOneLineThatSaysSo) {
  constexpr int64_t kLimit = 4096;
  ASSERT_TRUE(trace_.open(path_.c_str(), kLimit));
  for (int i = 0; i < 500; ++i) {
    trace_.note(&source_, Thread::Rx, "some text of a line " + std::to_string(i));
  }
  EXPECT_FALSE(trace_.isOpen());
  trace_.close();  // waits for the writer
  const std::string all = contents();
  EXPECT_LE(static_cast<int64_t>(all.size()), kLimit);
  const std::vector<std::string> written = lines();
  ASSERT_FALSE(written.empty());
  EXPECT_NE(written.back().find("trace stopped: the trace reached its limit of 4096 bytes"),
            std::string::npos)
      << written.back();
  EXPECT_EQ(all.find("stopped"), all.rfind("stopped"));  // said once
  // A file that is already full is left alone by the next session.
  SessionTrace next;
  EXPECT_FALSE(next.open(path_.c_str(), kLimit));
  EXPECT_EQ(contents(), all);
}

TEST_F(TraceFile, UnopenablePathLeavesItOffAndTheErrorsAsTheyWere) {
  const std::string missing = (folder_ / "no-such-folder" / "trace.log").string();
  platform::restoreLastError(1234);
  errno = 42;
  EXPECT_FALSE(trace_.open(missing.c_str()));
  EXPECT_EQ(platform::lastError(), 1234);
  EXPECT_EQ(errno, 42);
  EXPECT_FALSE(trace_.isOpen());
  trace_.call(&source_, "_camera_cmd", {Argument::text("command", "status")});  // writes nothing
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(TraceFile, EventsLeaveTheLastErrorAsItWas) {
  ASSERT_TRUE(trace_.open(path_.c_str()));
  platform::restoreLastError(10054);
  errno = 7;
  traceLogin(trace_, source_);
  EXPECT_EQ(platform::lastError(), 10054);
  EXPECT_EQ(errno, 7);
}

TEST_F(TraceFile, OffWithoutASetting) {
  EXPECT_FALSE(trace_.open(nullptr));
  EXPECT_FALSE(trace_.open(""));
  EXPECT_FALSE(trace_.isOpen());
}

TEST_F(TraceFile, LongTextArgumentsAreCut) {
  ASSERT_TRUE(trace_.open(path_.c_str()));
  const std::string longText(200, 'x');
  trace_.call(&source_, "_camera_cmd",
              {Argument::text("command", longText.c_str()), Argument::text("other", nullptr)});
  trace_.close();
  const std::string all = contents();
  EXPECT_NE(all.find("command=\"" + std::string(64, 'x') + "\"... other=null"), std::string::npos)
      << all;
}

// Three writers, each of a session of its own: whole lines, each with its writer's name.
TEST_F(TraceFile, ConcurrentWritersProduceWholeLines) {
  ASSERT_TRUE(trace_.open(path_.c_str()));
  constexpr int kPerThread = 300;
  trace::Source sources[3];
  std::vector<std::thread> writers;
  const Thread threads[] = {Thread::Caller, Thread::Tx, Thread::Rx};
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([this, w, thread = threads[w], source = &sources[w]] {
      for (int i = 0; i < kPerThread; ++i) {
        if (thread == Thread::Rx) {
          const std::string chunk = "chunk " + std::to_string(i) + " of writer 2 ";
          trace_.received(source, chunk.data(), static_cast<int>(chunk.size()));
        } else {
          trace_.note(source, thread,
                      "writer " + std::to_string(w) + " line " + std::to_string(i) + " end");
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  trace_.close();
  const std::regex note(R"(\d+\.\d{6} (s\d+) (caller|tx    ) note writer ([01]) line \d+ end)");
  const std::regex recv(R"(\d+\.\d{6} (s\d+) rx     recv \d+: "chunk \d+ of writer 2 ")");
  int notes = 0;
  int receives = 0;
  for (const std::string& line : lines()) {
    std::smatch parts;
    if (std::regex_match(line, parts, note)) {
      ++notes;
      EXPECT_EQ(parts[1], sources[std::stoi(parts[3])].name()) << line;
    } else if (std::regex_match(line, parts, recv)) {
      ++receives;
      EXPECT_EQ(parts[1], sources[2].name()) << line;
    } else {
      EXPECT_NE(line.find(" trace "), std::string::npos) << "torn line: " << line;
    }
  }
  EXPECT_EQ(notes, 2 * kPerThread);
  EXPECT_EQ(receives, kPerThread);
}

// Two sessions' received streams, interleaved: what one holds back as a possible start of its
// password, its telnet parse state and its secrets never reach the other's lines, and the
// end of one's connection wipes only its own secrets.
TEST_F(TraceFile, EachSessionsStreamIsItsOwn) {
  trace::Source other;
  ASSERT_TRUE(trace_.open(path_.c_str()));
  trace_.addSecret(&source_, kPassword);
  trace_.addSecret(&other, "0ther-pw");
  trace_.received(&source_, "echo pa", 7);  // "pa" held back: the password may follow
  trace_.received(&other, "55 from the other\r\n", 19);
  trace_.received(&source_, "55-w0rd\r\n", 9);  // the password completes in its own stream
  trace_.received(&other, "\xff", 1);           // a telnet command split across receives
  trace_.received(&source_, "x", 1);
  trace_.received(&other, "\xfb\x01", 2);
  trace_.received(&source_, "pa", 2);  // held back when its connection ends
  trace_.clearSecrets(&source_);
  trace_.received(&other, "0ther-pw\r\n", 10);    // still masked
  trace_.received(&source_, "0ther-pw\r\n", 10);  // not this session's secret
  trace_.close();
  const std::string all = contents();
  EXPECT_EQ(all.find("w0rd"), std::string::npos) << all;
  const std::string mine = std::string(" ") + source_.name() + " ";
  const std::string its = std::string(" ") + other.name() + " ";
  for (const std::string& expected :
       {mine + "rx     recv \"echo \"\n", its + "rx     recv 19: \"55 from the other<CR><LF>\"\n",
        mine + "rx     recv <hidden> \"<CR><LF>\"\n", mine + "rx     recv 1: \"x\"\n",
        its + "rx     recv 2: IAC WILL ECHO\n", mine + "caller recv held back: <hidden>\n",
        its + "rx     recv <hidden> \"<CR><LF>\"\n",
        mine + "rx     recv 10: \"0ther-pw<CR><LF>\"\n"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  }
}

// The library's trace and the sessions that use it. Each test leaves it closed.
class TraceUsers : public testing::Test {
 protected:
  void SetUp() override {
    path_ = temporaryPath("camera_trace_users.log");
    fs::remove(path_);
    setVariable(trace::kVariable, path_.string().c_str());
  }
  void TearDown() override {
    setVariable(trace::kVariable, nullptr);
    trace::closeSessionTrace();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  fs::path path_;
};

// Open with the first session, closed with the last; a second one's join leaves it as it is,
// a source that never joined cannot close it, and a connect of the only session opens it anew.
TEST_F(TraceUsers, OpensWithTheFirstClosesWithTheLast) {
  trace::Source first;
  trace::Source second;
  trace::Source never;
  trace::joinSessionTrace(first);
  ASSERT_NE(trace::active(), nullptr);
  trace::joinSessionTrace(second);
  trace::leaveSessionTrace(never);
  trace::leaveSessionTrace(first);
  ASSERT_NE(trace::active(), nullptr);
  trace::active()->note(&second, Thread::Caller, "still open");
  trace::leaveSessionTrace(second);
  EXPECT_EQ(trace::active(), nullptr);
  trace::leaveSessionTrace(second);  // once only
  const std::string once = contents();
  EXPECT_EQ(occurrences(once, " -- caller trace on,"), 1) << once;
  EXPECT_EQ(occurrences(once, " -- caller trace off\n"), 1) << once;
  EXPECT_NE(once.find(std::string(" ") + second.name() + " caller note still open\n"),
            std::string::npos)
      << once;

  trace::joinSessionTrace(first);
  trace::joinSessionTrace(first);  // its next connect, with no other session
  trace::leaveSessionTrace(first);
  EXPECT_EQ(trace::active(), nullptr);
  const std::string again = contents();
  EXPECT_EQ(occurrences(again, " -- caller trace on,"), 3) << again;
  EXPECT_EQ(occurrences(again, " -- caller trace off\n"), 3) << again;
}

// Sessions that join, write and leave from threads of their own, all at once, over and over:
// every line of every session is in the trace, and each session's lines in one span of it
// from "on" to "off" (the trace neither closed nor opened anew under a session).
TEST_F(TraceUsers, SessionsJoiningAndLeavingAtOnceLoseNoLine) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  constexpr int kLines = 5;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> names(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &names] {
      for (int round = 0; round < kRounds; ++round) {
        trace::Source source;
        names[t].push_back(source.name());
        trace::joinSessionTrace(source);
        for (int i = 0; i < kLines; ++i) {
          if (trace::SessionTrace* trace = trace::active()) {
            trace->note(&source, Thread::Caller, "line " + std::to_string(i));
          }
          std::this_thread::yield();
        }
        trace::leaveSessionTrace(source);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(trace::active(), nullptr);

  std::vector<std::string> malformed;
  const std::vector<TraceLine> lines = traceLines(contents(), malformed);
  EXPECT_TRUE(malformed.empty()) << malformed.front();
  std::vector<std::string> problems;
  spanOfEachSession(lines, problems);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  std::map<std::string, int> notes;
  for (const TraceLine& line : lines) {
    if (line.event == "note") ++notes[line.session];
  }
  for (const std::vector<std::string>& ofThread : names) {
    for (const std::string& name : ofThread) EXPECT_EQ(notes[name], kLines) << name;
  }
}

#ifndef _WIN32
// A FIFO of this run's own, removed with the test.
class TraceFifo : public testing::Test {
 protected:
  void SetUp() override {
    path_ = temporaryPath("camera_trace.fifo");
    fs::remove(path_);
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  }
  void TearDown() override {
    if (reader_ >= 0) ::close(reader_);
    fs::remove(path_);
  }
  void openReader() {
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
  }
  // What the pipe holds now.
  std::string drain() const {
    std::string drained;
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader_, buffer, sizeof buffer)) > 0;) {
      drained.append(buffer, static_cast<size_t>(n));
    }
    return drained;
  }
  // Runs `work` on a thread of its own and waits for it at most `limit`. When it is still
  // running then (blocked in the destination), `release` lets it go on, so that the test
  // fails instead of hanging. True when it was done within the limit.
  template <typename Work, typename Release>
  static bool doneWithin(std::chrono::seconds limit, Work work, Release release) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool inTime = done;
    while (!done) {
      release();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    return inTime;
  }

  fs::path path_;
  int reader_ = -1;
};

// Opening never waits for a reader: with none the trace stays off.
TEST_F(TraceFifo, NobodyReadingLeavesTheTraceOff) {
  SessionTrace trace;
  bool opened = true;
  int releaser = -1;
  EXPECT_TRUE(doneWithin(
      std::chrono::seconds(5), [&] { opened = trace.open(path_.c_str()); },
      [&] {
        if (releaser < 0) releaser = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
      }))
      << "opening waited for a reader";
  EXPECT_FALSE(opened);
  EXPECT_FALSE(trace.isOpen());
  trace.close();
  if (releaser >= 0) ::close(releaser);
}

// A reader that stops reading: no event waits for it. What the queue has no room for is
// dropped and counted, and once the reader reads again one line says how many went, before
// the next line that got through.
TEST_F(TraceFifo, AStalledReaderCostsLinesNotWaits) {
  openReader();
  SessionTrace trace;
  trace::Source source;
  ASSERT_TRUE(trace.open(path_.c_str()));
  constexpr int kChunks = 200;
  const std::string chunk(4096, 'x');
  EXPECT_TRUE(doneWithin(
      std::chrono::seconds(10),
      [&] {
        for (int i = 0; i < kChunks; ++i) {
          trace.received(&source, chunk.data(), static_cast<int>(chunk.size()));
        }
      },
      [&] { drain(); }))
      << "an event waited for the destination";
  EXPECT_TRUE(trace.isOpen());
  // The reader catches up; the next line tells what was lost.
  std::string drained;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (std::string more; std::chrono::steady_clock::now() < deadline;) {
    more = drain();
    drained += more;
    if (more.empty() && !drained.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  trace.note(&source, Thread::Caller, "after the stall");
  trace.close();
  drained += drain();
  // The count is the trace's own line; the line after it the session's.
  const std::regex dropped(
      R"((\d+\.\d{6} -- caller trace (\d+) lines dropped: the destination did not take them in time\n)\d+\.\d{6} )" +
      std::string(source.name()) + R"( caller note after the stall\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(drained, match, dropped))
      << drained.substr(drained.size() > 2000 ? drained.size() - 2000 : 0);
  // Every chunk is either in the trace or counted as dropped.
  size_t traced = 0;
  const std::string received = std::string(source.name()) + " rx     recv 4096: ";
  for (size_t at = drained.find(received); at != std::string::npos;
       at = drained.find(received, at + 1)) {
    ++traced;
  }
  EXPECT_GT(traced, 0U);
  // Each report counts the lines dropped since the one before: a drain that makes room while
  // the events still come lets some through between two reports.
  const std::regex report(R"(-- caller trace (\d+) lines dropped: )");
  size_t reported = 0;
  for (auto it = std::sregex_iterator(drained.begin(), drained.end(), report);
       it != std::sregex_iterator(); ++it) {
    reported += std::stoul((*it)[1].str());
  }
  EXPECT_EQ(traced + reported, static_cast<size_t>(kChunks)) << drained.size();
}

// A trace file is created for its owner alone, whatever the process's umask lets through.
TEST_F(TraceFile, CreatedFileIsTheOwnersAlone) {
  const mode_t saved = umask(0);
  const bool opened = trace_.open(path_.c_str());
  umask(saved);
  ASSERT_TRUE(opened);
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
}

// fork() while another thread writes the library's trace, its turn and its writer's queue
// taken and given back all the time: the child finds the trace off, its locks free, and can
// open a trace of its own; the parent's goes on. A child that finds a lock held by a thread
// it does not have waits for ever; it is ended, and the test fails.
TEST(TraceFork, ChildFindsTheTraceOffAndItsLocksFree) {
  const fs::path folder = temporaryPath("camera_trace_fork");
  fs::create_directories(folder);
  SessionTrace& trace = trace::sessionTrace();
  ASSERT_TRUE(trace.open((folder / "parent.log").c_str()));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Paced, so that the trace stays below its limit for the test's time.
    const std::string chunk(64, 'x');
    while (!stop) {
      trace.received(nullptr, chunk.data(), static_cast<int>(chunk.size()));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  constexpr int kForks = 20;
  int stuck = 0;
  int failed = 0;
  for (int i = 0; i < kForks; ++i) {
    const std::string own = (folder / ("child" + std::to_string(i) + ".log")).string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = trace.isOpen() ? 3 : 0;
      trace.note(nullptr, Thread::Caller, "in the child");
#  if !defined(__SANITIZE_THREAD__)
      // A new thread in the child of a threaded process ends it under the thread sanitizer.
      if (code == 0 && !trace.open(own.c_str())) code = 4;
      trace.note(nullptr, Thread::Caller, "the child's own");
      trace.close();
#  endif
      _exit(code);
    }
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ++stuck;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  writer.join();
  EXPECT_TRUE(trace.isOpen());
  trace.close();
  EXPECT_EQ(stuck, 0) << "children that waited for a lock held at fork()";
  EXPECT_EQ(failed, 0) << "children that found the trace open or could not open their own";
  fs::remove_all(folder);
}
#endif

TEST(TraceStderr, StderrSettingWritesThere) {
  SessionTrace trace;
  testing::internal::CaptureStderr();
  const bool opened = trace.open("stderr");
  trace.note(nullptr, Thread::Tx, "to stderr");
  trace.close();
  const std::string written = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened);
  EXPECT_NE(written.find(" -- tx     note to stderr\n"), std::string::npos) << written;
  EXPECT_NE(written.find(" -- caller trace off\n"), std::string::npos) << written;
}

// "debug" is the debugger channel where there is one (Windows); elsewhere it is standard
// error, never a file of that name in the current folder.
TEST(TraceDebug, DebugSettingUsesTheDebuggerChannelOrStandardError) {
  SessionTrace trace;
  if (platform::hasDebugOutput()) {
    EXPECT_TRUE(trace.open("debug"));
    trace.note(nullptr, Thread::Caller, "to the debugger");
    trace.close();
    return;
  }
  const fs::path folder = temporaryPath("camera_trace_debug");
  fs::create_directories(folder);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  testing::internal::CaptureStderr();
  const bool opened = trace.open("debug");
  trace.note(nullptr, Thread::Tx, "to standard error");
  trace.close();
  const std::string written = testing::internal::GetCapturedStderr();
  fs::current_path(before);
  const bool fileMade = fs::exists(folder / "debug");
  fs::remove_all(folder);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(fileMade);
  EXPECT_NE(written.find("tx     note to standard error\n"), std::string::npos) << written;
}

TEST(TraceEnvironment, SessionTraceOpensFromTheVariable) {
  const fs::path path = temporaryPath("camera_trace_environment.log");
  fs::remove(path);
  setVariable(trace::kVariable, nullptr);
  trace::openSessionTrace();
  EXPECT_EQ(trace::active(), nullptr);

  setVariable(trace::kVariable, path.string().c_str());
  trace::openSessionTrace();
  ASSERT_EQ(trace::active(), &trace::sessionTrace());
  trace::active()->note(nullptr, Thread::Caller, "from the environment");
  trace::closeSessionTrace();
  EXPECT_EQ(trace::active(), nullptr);
  setVariable(trace::kVariable, nullptr);

  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find("note from the environment"), std::string::npos) << all.str();
  in.close();
  fs::remove(path);
}

TEST(TraceEnvironment, UnopenableVariableLeavesItOff) {
  const fs::path path = temporaryPath("camera-no-such-folder") / "trace.log";
  setVariable(trace::kVariable, path.string().c_str());
  trace::openSessionTrace();
  EXPECT_EQ(trace::active(), nullptr);
  setVariable(trace::kVariable, nullptr);
}

}  // namespace
