// N handle sessions (camera_sessions.h), each driven by a thread of its own, in phases that
// the caller starts and awaits: connect all, COUNT commands each, disconnect and destroy all.
// Every thread, its message buffer and its list of times exist before the first phase, so
// that what the process holds between phases is the library's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class SessionFleet {
 public:
  struct Setup {
    std::vector<std::string> addresses;  // one session per address
    std::string login = "root";
    std::string password;
    std::string command = "status";
    int commands = 50;
    int timeoutMs = 10000;
    // > 0: session i of N waits i * spreadUs / N before its first command, so that the
    // sessions' commands are spread over that time instead of starting together.
    double spreadUs = 0;
  };

  explicit SessionFleet(Setup setup);  // returns once every thread waits for the first phase
  ~SessionFleet();                     // after the last phase: the threads are joined
  SessionFleet(const SessionFleet&) = delete;
  SessionFleet& operator=(const SessionFleet&) = delete;

  enum Phase { kConnect = 1, kCommands = 2, kDisconnect = 3 };
  void start(Phase phase);
  // Waits until every thread is through `phase`; the time since start(phase), in us. Fails
  // the program with the first error a call answered.
  double await(Phase phase);

  // Each command's time, in us, of every session (after kCommands).
  std::vector<double> commandTimes() const;
  // Each session's connect time, in us (after kConnect).
  std::vector<double> connectTimes() const;

 private:
  struct Member {
    size_t index = 0;
    std::string address;
    std::vector<char> message;
    std::vector<double> commandUs;
    double connectUs = 0;
    std::string error;
  };
  void run(Member& member);
  void waitFor(Phase phase);
  void finished(Member& member, const std::string& error);

  const Setup setup_;
  std::vector<Member> members_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  // Two conditions, so that a thread's finishing wakes only the caller, never the threads
  // already waiting for the next phase (with N threads that would be N * N wake-ups).
  std::condition_variable phaseStarted_;   // the session threads wait for it
  std::condition_variable threadThrough_;  // the caller waits for it
  int phase_ = 0;
  size_t through_ = 0;  // threads through the current phase (0: waiting to start)
  std::chrono::steady_clock::time_point started_;
};

}  // namespace bench
