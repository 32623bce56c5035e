#include "scripted_camera.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim_socket.h"

namespace scripted {

using std::chrono::milliseconds;

Script& Script::send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes)});
  return *this;
}

Script& Script::expect(std::string line) {
  steps_.push_back({Step::Kind::Expect, std::move(line)});
  return *this;
}

Script& Script::pause(milliseconds duration) {
  steps_.push_back({Step::Kind::Pause, {}, duration});
  return *this;
}

Script& Script::close() {
  steps_.push_back({Step::Kind::Close, {}});
  return *this;
}

Script& Script::awaitClose() {
  steps_.push_back({Step::Kind::AwaitClose, {}});
  return *this;
}

Script& Script::login(const std::string& name, const std::string& password) {
  return send("\r\nscripted camera\r\nlogin: ")
      .expect(name)
      .send("\r\nPassword: ")
      .expect(password)
      .send("\r\n~ # ")
      .expect("app_main")
      .send("\r\napp_main ready\r\nOK> ");
}

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                        kDont = 254;

const char* verbName(unsigned char verb) {
  switch (verb) {
    case kWill: return "WILL";
    case kWont: return "WONT";
    case kDo: return "DO";
    case kDont: return "DONT";
    default: return "SB";
  }
}

// What the client sent on one connection, split into data lines and telnet commands.
struct Connection {
  std::string raw;
  std::vector<std::string> lines;
  std::string partialLine;
  std::vector<std::string> telnet;
  bool clientClosed = false;
  bool scriptEnded = false;

  // Telnet parse state.
  enum class State { Data, Command, Option, Subneg, SubnegIac } state = State::Data;
  unsigned char verb = 0;
  std::string subneg;
  bool lastWasCr = false;
};

}  // namespace

struct Camera::Impl {
  std::string address;
  std::vector<Script> scripts;
  Options options;
  camsim::net::Socket listener;

  mutable std::mutex lock;
  mutable std::condition_variable changed;
  std::vector<Connection> connections;
  std::vector<std::string> failures;
  std::atomic<bool> stopping{false};
  std::thread server;

  void fail(const std::string& what) {
    std::lock_guard guard(lock);
    failures.push_back(what);
  }

  // Parses what arrived; returns the answers a bouncing telnet stack sends.
  std::string absorb(Connection& c, const std::string& bytes) {
    std::string answers;
    c.raw += bytes;
    for (unsigned char b : bytes) {
      switch (c.state) {
        case Connection::State::Data:
          if (b == kIac) {
            c.state = Connection::State::Command;
          } else if (b == '\r') {
            c.lines.push_back(c.partialLine);
            c.partialLine.clear();
            c.lastWasCr = true;
            continue;
          } else if (!((b == '\n' || b == 0) && c.lastWasCr)) {
            c.partialLine.push_back(static_cast<char>(b));
          }
          break;
        case Connection::State::Command:
          if (b == kIac) {
            c.partialLine.push_back(static_cast<char>(b));
            c.state = Connection::State::Data;
          } else if (b == kSb) {
            c.subneg.clear();
            c.state = Connection::State::Subneg;
          } else if (b >= kWill && b <= kDont) {
            c.verb = b;
            c.state = Connection::State::Option;
          } else {
            c.state = Connection::State::Data;
          }
          break;
        case Connection::State::Option:
          c.telnet.push_back(std::string(verbName(c.verb)) + " " + std::to_string(b));
          if (options.bounceNegotiation && (c.verb == kDo || c.verb == kWill)) {
            answers += static_cast<char>(kIac);
            answers += static_cast<char>(c.verb == kDo ? kWill : kDo);
            answers += static_cast<char>(b);
          }
          c.state = Connection::State::Data;
          break;
        case Connection::State::Subneg:
          if (b == kIac) {
            c.state = Connection::State::SubnegIac;
          } else {
            c.subneg += " " + std::to_string(b);
          }
          break;
        case Connection::State::SubnegIac:
          if (b == kSe) {
            c.telnet.push_back("SB" + c.subneg);
            c.state = Connection::State::Data;
          } else {
            c.subneg += " " + std::to_string(b);
            c.state = Connection::State::Subneg;
          }
          break;
      }
      c.lastWasCr = false;
    }
    return answers;
  }

  void read(size_t index, const camsim::net::Socket& socket) {
    for (;;) {
      std::string bytes;
      const auto status = camsim::net::recvSome(socket, bytes, 100);
      if (status == camsim::net::RecvStatus::Timeout) {
        if (stopping.load()) return;
        continue;
      }
      std::lock_guard guard(lock);
      Connection& c = connections[index];
      if (status != camsim::net::RecvStatus::Data) {
        c.clientClosed = true;
        changed.notify_all();
        return;
      }
      const std::string answers = absorb(c, bytes);
      changed.notify_all();
      if (!answers.empty()) camsim::net::sendAll(socket, answers);
    }
  }

  void play(size_t index, camsim::net::Socket& socket) {
    size_t linesTaken = 0;
    for (const Script::Step& step : scripts[index].steps()) {
      if (stopping.load()) return;
      switch (step.kind) {
        case Script::Step::Kind::Send: camsim::net::sendAll(socket, step.bytes); break;
        case Script::Step::Kind::Pause: std::this_thread::sleep_for(step.pause); break;
        case Script::Step::Kind::Close: camsim::net::shutdownBoth(socket); break;
        case Script::Step::Kind::AwaitClose: {
          std::unique_lock guard(lock);
          if (!changed.wait_for(guard, options.expectLimit,
                                [&] { return connections[index].clientClosed; })) {
            failures.push_back("the client did not close the connection");
          }
          break;
        }
        case Script::Step::Kind::Expect: {
          std::unique_lock guard(lock);
          const Connection& c = connections[index];
          if (!changed.wait_for(guard, options.expectLimit,
                                [&] { return c.lines.size() > linesTaken || c.clientClosed; })) {
            failures.push_back("no line in time, expected \"" + step.bytes + "\"");
            return;
          }
          if (c.lines.size() <= linesTaken) {
            failures.push_back("connection closed, expected \"" + step.bytes + "\"");
            return;
          }
          const std::string& line = c.lines[linesTaken++];
          if (line != step.bytes) {
            failures.push_back("expected \"" + step.bytes + "\", got \"" + line + "\"");
          }
          break;
        }
      }
    }
  }

  void serve() {
    for (size_t index = 0; index < scripts.size(); ++index) {
      camsim::net::Socket socket = camsim::net::acceptConnection(listener);
      if (!socket.valid() || stopping.load()) return;
      camsim::net::setNoDelay(socket);
      {
        std::lock_guard guard(lock);
        connections.emplace_back();
      }
      std::thread reader([this, index, &socket] { read(index, socket); });
      play(index, socket);
      {
        std::lock_guard guard(lock);
        connections[index].scriptEnded = true;
        changed.notify_all();
      }
      // The connection stays open until the client closes it or the camera goes away.
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return connections[index].clientClosed || stopping.load(); });
      }
      reader.join();
    }
  }
};

Camera::Camera(const std::string& address, std::vector<Script> scripts, Options options)
    : impl_(std::make_unique<Impl>()) {
  impl_->address = address;
  impl_->scripts = std::move(scripts);
  impl_->options = options;
  impl_->listener = camsim::net::listenForClients(address, 23);
  impl_->server = std::thread([impl = impl_.get()] { impl->serve(); });
}

Camera::~Camera() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->stopping.store(true);
    impl_->changed.notify_all();
  }
  camsim::net::wakeAccept(impl_->listener, impl_->address, 23);
  impl_->server.join();
}

std::vector<std::string> Camera::lines(size_t connection) const {
  std::lock_guard guard(impl_->lock);
  return connection < impl_->connections.size() ? impl_->connections[connection].lines
                                                : std::vector<std::string>{};
}

std::vector<std::string> Camera::telnetCommands(size_t connection) const {
  std::lock_guard guard(impl_->lock);
  return connection < impl_->connections.size() ? impl_->connections[connection].telnet
                                                : std::vector<std::string>{};
}

std::string Camera::received(size_t connection) const {
  std::lock_guard guard(impl_->lock);
  return connection < impl_->connections.size() ? impl_->connections[connection].raw
                                                : std::string{};
}

std::vector<std::string> Camera::failures() const {
  std::lock_guard guard(impl_->lock);
  return impl_->failures;
}

bool Camera::waitForScriptEnd(size_t connection, milliseconds limit) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, limit, [&] {
    return connection < impl_->connections.size() && impl_->connections[connection].scriptEnded;
  });
}

bool Camera::waitForClientClose(size_t connection, milliseconds limit) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, limit, [&] {
    return connection < impl_->connections.size() && impl_->connections[connection].clientClosed;
  });
}

}  // namespace scripted
