// What a simulated camera server keeps: one record per connection of everything that
// crossed it, and the scenario for the connections to come. Shared by the accept loop (server.cpp)
// and the sessions (session.cpp).
#pragma once

#include "camsim.h"
#include "connection_pool.h"
#include "sim_socket.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace camsim {

struct Record {
  std::string received;
  std::string sent;
  std::vector<std::string> sends;
  std::vector<std::string> lines;
  std::vector<std::string> telnet;
  std::vector<std::string> observations;
  std::vector<std::string> errors;
  std::vector<std::string> terminalTypes;
  bool closed = false;
  bool clientClosedFirst = false;
};

struct Connection {
  std::size_t index = 0;
  Record rec;             // guarded by Server::Impl::m
  bool finished = false;  // guarded by Server::Impl::m
  std::mutex sockMutex;   // closing vs. shutdown from the destructor
  net::Socket sock;
  std::thread thread;
};

struct Server::Impl : ConnectionPool<Connection> {
  Scenario scenario;      // guarded by m
  bool recording = true;  // Keep::Everything: each connection's Record is filled in

  // Changes a connection's record when the server keeps recordings.
  template <class F>
  void record(Connection& c, F&& f) {
    if (recording) update(c, std::forward<F>(f));
  }

  void acceptLoop();

  // Waits d unless the server is stopping; false if it is.
  bool sleepFor(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(m);
    return !cv.wait_for(lock, d, [this] { return stopping; });
  }

  template <class T, class F>
  T read(std::size_t index, F&& f) const {
    const std::lock_guard<std::mutex> lock(m);
    const Connection* c = find(index);
    return c != nullptr ? f(c->rec) : T{};
  }
};

}  // namespace camsim
