#include "session_fleet.h"

#include <string>
#include <utility>

#include "bench_support.h"
#include "camera_sessions.h"

namespace bench {

SessionFleet::SessionFleet(Setup setup) : setup_(std::move(setup)) {
  members_.resize(setup_.addresses.size());
  for (size_t i = 0; i < members_.size(); ++i) {
    Member& m = members_[i];
    m.index = i;
    m.address = setup_.addresses[i];
    m.message.assign(CAMERA_MESSAGE_SIZE, '\0');
    m.commandUs.reserve(static_cast<size_t>(setup_.commands));
  }
  threads_.reserve(members_.size());
  for (Member& m : members_) threads_.emplace_back([this, &m] { run(m); });
  // Every thread has started and waits for the first phase.
  std::unique_lock lock(lock_);
  threadThrough_.wait(lock, [this] { return through_ == members_.size(); });
  through_ = 0;
}

SessionFleet::~SessionFleet() {
  for (std::thread& t : threads_) t.join();
}

void SessionFleet::start(Phase phase) {
  const std::lock_guard lock(lock_);
  phase_ = phase;
  through_ = 0;
  started_ = Clock::now();
  phaseStarted_.notify_all();
}

double SessionFleet::await(Phase phase) {
  std::unique_lock lock(lock_);
  threadThrough_.wait(lock, [&] { return phase_ == phase && through_ == members_.size(); });
  const double us = usSince(started_);
  for (const Member& m : members_) {
    if (!m.error.empty()) fail("bench", m.address + ": " + m.error);
  }
  return us;
}

std::vector<double> SessionFleet::commandTimes() const {
  std::vector<double> all;
  for (const Member& m : members_) all.insert(all.end(), m.commandUs.begin(), m.commandUs.end());
  return all;
}

std::vector<double> SessionFleet::connectTimes() const {
  std::vector<double> all;
  for (const Member& m : members_) all.push_back(m.connectUs);
  return all;
}

void SessionFleet::waitFor(Phase phase) {
  std::unique_lock lock(lock_);
  phaseStarted_.wait(lock, [&] { return phase_ == phase; });
}

void SessionFleet::finished(Member& member, const std::string& error) {
  const std::lock_guard lock(lock_);
  if (member.error.empty()) member.error = error;
  ++through_;
  if (through_ == members_.size()) threadThrough_.notify_one();
}

void SessionFleet::run(Member& m) {
  finished(m, "");  // started
  char* message = m.message.data();
  int wsa = 0;
  camera_session* session = nullptr;
  std::string error;

  waitFor(kConnect);
  const auto connectStart = Clock::now();
  session = camera_session_create();
  if (session == nullptr) {
    error = "camera_session_create failed";
  } else {
    const int rc =
        camera_session_connect(session, m.address.c_str(), CAMERA_TELNET_PORT, &wsa, message,
                               setup_.login.c_str(), setup_.password.c_str(), setup_.timeoutMs);
    if (rc != CAMERA_OK) error = "connect returned " + std::to_string(rc) + ": " + message;
  }
  m.connectUs = usSince(connectStart);
  finished(m, error);

  waitFor(kCommands);
  if (setup_.spreadUs > 0) {
    const double waitUs =
        setup_.spreadUs * static_cast<double>(m.index) / static_cast<double>(members_.size());
    std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(waitUs));
  }
  for (int i = 0; i < setup_.commands && error.empty(); ++i) {
    const auto start = Clock::now();
    const int rc = camera_session_cmd(session, setup_.command.c_str(), message, setup_.timeoutMs);
    m.commandUs.push_back(usSince(start));
    if (rc != CAMERA_OK) error = "command returned " + std::to_string(rc) + ": " + message;
  }
  finished(m, error);

  waitFor(kDisconnect);
  if (session != nullptr) {
    const int rc = camera_session_disconnect(session, &wsa, message, setup_.timeoutMs);
    if (rc != CAMERA_OK && error.empty()) {
      error = "disconnect returned " + std::to_string(rc) + ": " + message;
    }
    camera_session_destroy(session);
  }
  finished(m, error);
}

}  // namespace bench
