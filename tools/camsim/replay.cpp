#include "replay.h"

#include "connection_pool.h"
#include "sim_socket.h"
#include "sim_telnet.h"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace camsim {

namespace {

constexpr std::size_t kMaxLine = 65536;
constexpr int kDrainTimeoutMs = 2000;

struct ReplayRecord {
  std::vector<std::string> lines;
  std::vector<std::string> unmatched;
  bool closed = false;
};

}  // namespace

struct ReplayConnection {
  std::size_t index = 0;
  ReplayRecord rec;       // guarded by ReplayServer::Impl::m
  bool finished = false;  // guarded by ReplayServer::Impl::m
  std::mutex sockMutex;
  net::Socket sock;
  std::thread thread;
};

struct ReplayServer::Impl : ConnectionPool<ReplayConnection> {
  recording::Recording recording;
  std::string login;
  std::string password;

  void acceptLoop();
  void serve(ReplayConnection& c);
};

namespace {

// One connection: the telnet stream cut into lines, each answered by the player.
class ReplaySession {
 public:
  ReplaySession(ReplayServer::Impl& srv, ReplayConnection& conn)
      : srv_(srv), conn_(conn), player_(srv.recording, srv.login, srv.password) {}

  void run() {
    std::string first = peer_.start();
    first += telnet::escapeData(player_.opening());
    send(first);
    bool clientClosed = false;
    std::string line;
    bool skipAfterCr = false;
    for (;;) {
      if (srv_.isStopping()) break;
      std::string buf;
      const auto st = net::recvSome(conn_.sock, buf, closed_ ? kDrainTimeoutMs : -1);
      if (st == net::RecvStatus::Timeout) break;
      if (st != net::RecvStatus::Data) {
        clientClosed = true;
        break;
      }
      telnet::Peer::Events ev;
      peer_.feed(buf, ev);
      if (!ev.reply.empty() && !closed_) send(ev.reply);
      for (const char c : ev.data) {
        if (skipAfterCr) {
          skipAfterCr = false;
          if (c == '\n' || c == '\0') continue;
        }
        if (c == '\r' || c == '\n') {
          skipAfterCr = c == '\r';
          std::string done;
          done.swap(line);
          onLine(done);
          continue;
        }
        if (c != '\0' && line.size() < kMaxLine) line += c;
      }
    }
    if (clientClosed) log("connection closed by the client");
    {
      const std::lock_guard<std::mutex> lock(conn_.sockMutex);
      conn_.sock.close();
    }
    {
      const std::lock_guard<std::mutex> lock(srv_.m);
      conn_.rec.closed = true;
      conn_.finished = true;
    }
    srv_.cv.notify_all();
  }

 private:
  using Note = recording::Player::Answer::Note;

  // "[N] " and the rest, appended in place: GCC 12 warns (-Wrestrict, a false positive) on
  // "[" + std::to_string(n) at -O2 and above.
  std::string logLine(const char* kind, const std::string& rest) const {
    std::string line = "[";
    line += std::to_string(conn_.index);
    line += "] ";
    line += kind;
    line += rest;
    return line;
  }

  void log(const std::string& text) const {
    if (srv_.logger) srv_.logger(logLine("* ", text));
  }

  void send(const std::string& wire) {
    if (closed_ || wire.empty()) return;
    if (srv_.logger) srv_.logger(logLine("send: ", telnet::describe(wire)));
    net::sendAll(conn_.sock, wire);
  }

  void onLine(const std::string& line) {
    const std::string shown = player_.expectsPassword() ? std::string("******") : line;
    log("recv line: " + telnet::describe(shown));
    srv_.update(conn_, [&](ReplayRecord& r) { r.lines.push_back(shown); });
    if (closed_) return;
    const recording::Player::Answer answer = player_.answer(line);
    if (answer.note == Note::LoginIncorrect) log("login incorrect");
    if (answer.note == Note::NotInRecording) {
      log("not in recording: " + telnet::describe(line));
      srv_.update(conn_, [&](ReplayRecord& r) { r.unmatched.push_back(line); });
    }
    send(telnet::escapeData(answer.text));
    if (answer.note == Note::LoggedOut) {
      closed_ = true;
      net::shutdownSend(conn_.sock);
      log("closing: exit");
    }
  }

  ReplayServer::Impl& srv_;
  ReplayConnection& conn_;
  telnet::Peer peer_;
  recording::Player player_;
  bool closed_ = false;
};

}  // namespace

static_assert(ReplayServer::kLast == ConnectionPool<ReplayConnection>::kNewest);

void ReplayServer::Impl::serve(ReplayConnection& c) {
  ReplaySession session(*this, c);
  session.run();
}

void ReplayServer::Impl::acceptLoop() {
  acceptConnections(
      *this, [this](ReplayConnection& ref) { return std::thread([this, &ref] { serve(ref); }); });
}

ReplayServer::ReplayServer(std::string ipv4, recording::Recording recording, std::string login,
                           std::string password, Logger logger)
    : impl_(std::make_unique<Impl>()) {
  impl_->ip = std::move(ipv4);
  impl_->login = std::move(login);
  impl_->password = std::move(password);
  impl_->logger = std::move(logger);
  impl_->recording = std::move(recording);
  if (impl_->password.empty()) throw std::runtime_error("camsim: the replay needs a password");
  impl_->listener = net::listenForClients(impl_->ip, kTelnetPort);
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

ReplayServer::~ReplayServer() { stopServing(*impl_, kTelnetPort); }

const std::string& ReplayServer::address() const { return impl_->ip; }

std::size_t ReplayServer::connectionCount() const {
  const std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->accepted;
}

std::vector<std::string> ReplayServer::lines(std::size_t connection) const {
  const std::lock_guard<std::mutex> lock(impl_->m);
  const ReplayConnection* c = impl_->find(connection);
  return c != nullptr ? c->rec.lines : std::vector<std::string>{};
}

std::vector<std::string> ReplayServer::unmatched(std::size_t connection) const {
  const std::lock_guard<std::mutex> lock(impl_->m);
  const ReplayConnection* c = impl_->find(connection);
  return c != nullptr ? c->rec.unmatched : std::vector<std::string>{};
}

bool ReplayServer::waitForClose(std::size_t connection, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->m);
  return impl_->cv.wait_for(lock, timeout, [&] {
    const ReplayConnection* c = impl_->find(connection);
    return c != nullptr && c->rec.closed;
  });
}

}  // namespace camsim
