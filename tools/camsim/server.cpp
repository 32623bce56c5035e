// The simulated camera's server: the accept loop, one session thread per connection, and
// what tests read of each connection.
#include "camsim.h"

#include "connection_pool.h"
#include "server_state.h"
#include "session.h"

#include <mutex>
#include <thread>
#include <utility>

namespace camsim {

static_assert(Server::kLast == ConnectionPool<Connection>::kNewest);

void Server::Impl::acceptLoop() {
  acceptConnections(*this, [this](Connection& ref) {
    return std::thread([this, &ref, sc = scenario] {
      Session session(*this, ref, sc);
      session.run();
    });
  });
}

Server::Server(std::string ipv4, Scenario scenario, Logger logger, Keep keep)
    : impl_(std::make_unique<Impl>()) {
  impl_->ip = std::move(ipv4);
  impl_->logger = std::move(logger);
  impl_->scenario = std::move(scenario);
  impl_->recording = keep == Keep::Everything;
  impl_->keepFinished = impl_->recording;
  impl_->listener = net::listenForClients(impl_->ip, kTelnetPort);
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

Server::~Server() { stopServing(*impl_, kTelnetPort); }

void Server::setScenario(Scenario scenario) {
  const std::lock_guard<std::mutex> lock(impl_->m);
  impl_->scenario = std::move(scenario);
}

const std::string& Server::address() const { return impl_->ip; }

std::size_t Server::connectionCount() const {
  const std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->accepted;
}

std::string Server::received(std::size_t c) const {
  return impl_->read<std::string>(c, [](const Record& r) { return r.received; });
}
std::string Server::sent(std::size_t c) const {
  return impl_->read<std::string>(c, [](const Record& r) { return r.sent; });
}
std::vector<std::string> Server::sends(std::size_t c) const {
  return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.sends; });
}
std::vector<std::string> Server::lines(std::size_t c) const {
  return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.lines; });
}
std::vector<std::string> Server::telnetCommands(std::size_t c) const {
  return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.telnet; });
}
std::vector<std::string> Server::observations(std::size_t c) const {
  return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.observations; });
}
std::vector<std::string> Server::protocolErrors(std::size_t c) const {
  return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.errors; });
}
std::vector<std::string> Server::terminalTypes(std::size_t c) const {
  return impl_->read<std::vector<std::string>>(c, [](const Record& r) { return r.terminalTypes; });
}
bool Server::closed(std::size_t c) const {
  return impl_->read<bool>(c, [](const Record& r) { return r.closed; });
}
bool Server::clientClosedFirst(std::size_t c) const {
  return impl_->read<bool>(c, [](const Record& r) { return r.closed && r.clientClosedFirst; });
}

bool Server::waitForConnections(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->m);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->accepted >= n; });
}

bool Server::waitForClose(std::size_t connection, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->m);
  return impl_->cv.wait_for(lock, timeout, [&] {
    const Connection* c = impl_->find(connection);
    return c != nullptr && c->rec.closed;
  });
}

bool Server::waitForLines(std::size_t n, std::chrono::milliseconds timeout,
                          std::size_t connection) const {
  std::unique_lock<std::mutex> lock(impl_->m);
  return impl_->cv.wait_for(lock, timeout, [&] {
    const Connection* c = impl_->find(connection);
    return c != nullptr && c->rec.lines.size() >= n;
  });
}

}  // namespace camsim
