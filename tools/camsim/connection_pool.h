// What the simulated camera and the replayed one share: the listener, a mutex `m` with
// its condition variable `cv`, a `stopping` flag and the connections, each with its own
// thread; the accept loop; and the shut-down.
#pragma once

#include "camsim.h"
#include "sim_socket.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace camsim {

// A server's state. Connection has `index`, `rec` (what the connection recorded),
// `finished`, `sockMutex`, `sock` and `thread`.
template <class Connection>
struct ConnectionPool {
  // The servers' kLast: the most recent connection.
  static constexpr std::size_t kNewest = static_cast<std::size_t>(-1);

  std::string ip;
  Logger logger;
  mutable std::mutex m;
  mutable std::condition_variable cv;
  bool stopping = false;                           // guarded by m
  std::vector<std::unique_ptr<Connection>> conns;  // guarded by m
  std::size_t accepted = 0;                        // guarded by m
  // False: a connection whose thread has finished is dropped from conns (when the next one
  // is accepted), so that a server taking connection after connection does not grow.
  bool keepFinished = true;
  net::Socket listener;
  std::thread acceptThread;

  bool isStopping() const {
    const std::lock_guard<std::mutex> lock(m);
    return stopping;
  }

  // Changes a connection's record under m and wakes whoever waits for it.
  template <class F>
  void update(Connection& c, F&& f) {
    {
      const std::lock_guard<std::mutex> lock(m);
      f(c.rec);
    }
    cv.notify_all();
  }

  // Caller holds m. Only while finished connections are kept is conns[i] the i-th accepted.
  const Connection* find(std::size_t index) const {
    if (conns.empty() || !keepFinished) return nullptr;
    if (index == kNewest) return conns.back().get();
    return index < conns.size() ? conns[index].get() : nullptr;
  }
};

// Accepts connections until the server stops. `start(connection)` runs under the
// server's mutex and returns the thread that serves the new connection; threads of
// connections that have finished are joined as new ones arrive.
template <class Server, class Start>
void acceptConnections(Server& server, Start start) {
  using Connection = typename decltype(server.conns)::value_type::element_type;
  for (;;) {
    net::Socket s = net::acceptConnection(server.listener);
    std::vector<std::thread> done;
    {
      std::unique_lock<std::mutex> lock(server.m);
      if (server.stopping) break;
      if (!s.valid()) {
        // Out of descriptors or similar: retry a little later.
        if (server.cv.wait_for(lock, std::chrono::milliseconds(100),
                               [&server] { return server.stopping; })) {
          break;
        }
        continue;
      }
      for (auto& c : server.conns) {
        if (c->finished && c->thread.joinable()) done.push_back(std::move(c->thread));
      }
      if (!server.keepFinished) {
        // A finished session no longer touches its connection: dropping it is safe.
        std::erase_if(server.conns, [](const auto& c) { return c->finished; });
      }
      net::setNoDelay(s);
      auto conn = std::make_unique<Connection>();
      conn->index = server.accepted++;
      conn->sock = std::move(s);
      Connection& ref = *conn;
      server.conns.push_back(std::move(conn));
      ref.thread = start(ref);
    }
    server.cv.notify_all();
    for (auto& t : done) t.join();
  }
}

// Stops accepting, wakes every session from its receive or send, and joins all threads.
template <class Server>
void stopServing(Server& server, std::uint16_t port) {
  {
    const std::lock_guard<std::mutex> lock(server.m);
    server.stopping = true;
  }
  server.cv.notify_all();
  net::wakeAccept(server.listener, server.ip, port);
  server.acceptThread.join();
  for (auto& c : server.conns) {
    const std::lock_guard<std::mutex> lock(c->sockMutex);
    if (c->sock.valid()) net::shutdownAndWake(c->sock);
  }
  for (auto& c : server.conns) {
    if (c->thread.joinable()) c->thread.join();
  }
}

}  // namespace camsim
