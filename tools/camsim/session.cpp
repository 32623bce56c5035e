#include "session.h"

#include "camera_text.h"
#include "sim_socket.h"

#include <algorithm>
#include <mutex>

namespace camsim {

namespace {

constexpr std::size_t kMaxLine = 65536;
constexpr std::size_t kMaxRecorded = 64u << 20;
// How long a connection camsim has closed waits for the client's close.
constexpr int kDrainTimeoutMs = 2000;

}  // namespace

Phase Session::inputPhase() const {
  switch (state_) {
    case State::Login: return Phase::Login;
    case State::Password: return Phase::Password;
    case State::Shell: return Phase::Shell;
    case State::App: return Phase::Command;
    case State::Done: return Phase::Exit;
  }
  return Phase::None;
}

bool Session::echoing() const {
  return peer_.localEnabled(telnet::kEcho) && state_ != State::Done && !serverClosed_ && !silent_;
}

void Session::log(const std::string& text) const {
  if (!srv_.logger) return;
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on the + chain.
  std::string line = "[";
  line += std::to_string(conn_.index);
  line += "] ";
  line += text;
  srv_.logger(line);
}

void Session::observe(const std::string& text) {
  log("* " + text);
  srv_.record(conn_, [&](Record& r) { r.observations.push_back(text); });
}

bool Session::pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) return !srv_.isStopping();
  return srv_.sleepFor(d);
}

void Session::sendRaw(std::string_view bytes) {
  if (bytes.empty() || sendFailed_) return;
  // Recorded first, so a test that has read these bytes also finds them here.
  srv_.record(conn_, [&](Record& r) {
    if (r.sent.size() < kMaxRecorded) {
      r.sent.append(bytes);
      r.sends.emplace_back(bytes);
    }
  });
  if (!net::sendAll(conn_.sock, bytes)) sendFailed_ = true;
}

void Session::sendSegments(const std::string& bytes, Phase phase) {
  std::vector<std::size_t> cuts;
  const std::string& marker = sc_.splitMarker;
  if (marker.size() >= 2 && applies(sc_.splitAt, phase)) {
    const std::size_t offset = std::clamp<std::size_t>(sc_.splitOffset, 1, marker.size() - 1);
    for (auto pos = bytes.find(marker); pos != std::string::npos;
         pos = bytes.find(marker, pos + marker.size())) {
      cuts.push_back(pos + offset);
    }
  }
  cuts.push_back(bytes.size());
  const bool drip = applies(sc_.dripAt, phase);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (i > 0 && !pause(sc_.splitPause)) return;
    const std::string_view segment = std::string_view(bytes).substr(begin, cuts[i] - begin);
    begin = cuts[i];
    if (!drip) {
      sendRaw(segment);
      continue;
    }
    for (std::size_t k = 0; k < segment.size(); ++k) {
      if (k > 0 && !pause(sc_.dripPause)) return;
      sendRaw(segment.substr(k, 1));
    }
  }
}

void Session::closeByServer(const std::string& why) {
  if (serverClosed_) return;
  serverClosed_ = true;
  net::shutdownSend(conn_.sock);
  log("* closing: " + why);
  srv_.record(conn_, [&](Record& r) { r.observations.push_back("closed by camsim"); });
  closeToPublish_ = true;
}

// The close is made known once the rest of what arrived with the closing line is recorded
// (the "exit" of "exit\r\r" closes; the empty line after it is still the camera's to see), so
// that whoever waits for the close reads every line the camera received.
void Session::publishClose() {
  if (!closeToPublish_) return;
  closeToPublish_ = false;
  srv_.record(conn_, [](Record& r) {
    if (!r.closed) {
      r.closed = true;
      r.clientClosedFirst = false;
    }
  });
}

void Session::deliver(Reply r, bool isEcho) {
  if (silent_ || serverClosed_ || sendFailed_) return;
  const Phase phase = r.phase();
  const std::string name(phaseName(phase));
  if (!isEcho) {
    if (applies(sc_.delayAt, phase) && !pause(sc_.delay)) return;
    if (applies(sc_.closeAt, phase)) {
      closeByServer("close at " + name);
      return;
    }
    if (applies(sc_.silentAt, phase)) {
      silent_ = true;
      observe("silent");
      return;
    }
    std::string prefix;
    if (applies(sc_.floodAt, phase)) prefix += floodText(sc_.floodBytes);
    if (applies(sc_.nulStormAt, phase)) prefix.append(sc_.nulStormBytes, '\0');
    if (applies(sc_.iacNopStormAt, phase)) {
      for (std::size_t i = 0; i < sc_.iacNopStormCount; ++i) {
        prefix += static_cast<char>(telnet::IAC);
        prefix += static_cast<char>(telnet::NOP);
      }
    }
    if (applies(sc_.unknownOptionsAt, phase)) {
      for (std::size_t i = 0; i < sc_.unknownOptionsCount; ++i) {
        // Options 60..239: none of them is one camsim or the client uses.
        const auto option = static_cast<unsigned char>(60 + (i / 2) % 180);
        prefix += peer_.request(i % 2 == 0 ? telnet::DO : telnet::WILL, option);
      }
    }
    if (applies(sc_.unclosedSubnegAt, phase)) {
      prefix += static_cast<char>(telnet::IAC);
      prefix += static_cast<char>(telnet::SB);
      prefix += static_cast<char>(sc_.unclosedSubnegOption);
      prefix += "camsim";
      subnegOpen_ = true;
    }
    if (!prefix.empty()) r.parts().insert(r.parts().begin(), Part{{}, std::move(prefix)});
  }
  if (srv_.logger) {
    std::string all;
    for (const Part& p : r.parts()) all += p.bytes;
    if (all.size() > 2000)
      all = all.substr(0, 2000) + "... (" + std::to_string(all.size()) + " bytes)";
    log((isEcho ? "echo " : "send ") + name + ": " + telnet::describe(all));
  }
  for (const Part& p : r.parts()) {
    if (p.pauseBefore.count() > 0 && !pause(p.pauseBefore)) return;
    sendSegments(p.bytes, phase);
  }
}

void Session::onTelnet(const telnet::Peer::Events& ev) {
  if (srv_.logger) {
    for (const auto& c : ev.commands) log("recv telnet: " + telnet::describe(c));
    for (const auto& o : ev.observations) log("* " + o);
    for (const auto& e : ev.errors) log("* protocol error: " + e);
  }
  srv_.record(conn_, [&](Record& r) {
    const auto add = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    add(r.telnet, ev.commands);
    add(r.observations, ev.observations);
    add(r.errors, ev.errors);
    add(r.terminalTypes, ev.terminalTypes);
  });
  std::string reply = ev.reply;
  if (subnegOpen_) {
    // Keep the fault's sub-negotiation open: an IAC SE would close it.
    const std::string send{
        static_cast<char>(telnet::IAC),           static_cast<char>(telnet::SB),
        static_cast<char>(telnet::kTerminalType), static_cast<char>(telnet::kTtypeSend),
        static_cast<char>(telnet::IAC),           static_cast<char>(telnet::SE)};
    for (auto pos = reply.find(send); pos != std::string::npos; pos = reply.find(send)) {
      reply.erase(pos, send.size());
      observe("terminal type request withheld: subnegotiation left open");
    }
  }
  if (!reply.empty() && !silent_ && !serverClosed_) {
    log("send telnet: " + telnet::describe(reply));
    sendRaw(reply);
  }
}

void Session::onData(std::string_view data) {
  for (const char c : data) {
    if (skipAfterCr_) {
      skipAfterCr_ = false;
      if (c == '\n' || c == '\0') continue;
    }
    if (c == '\r') {
      skipAfterCr_ = true;
      endLine();
      continue;
    }
    if (c == '\n') {
      endLine();
      continue;
    }
    if (c == '\0') continue;
    if (line_.size() < kMaxLine) {
      line_ += c;
    } else if (!lineOverflow_) {
      lineOverflow_ = true;
      srv_.record(conn_, [](Record& r) {
        r.errors.push_back("line longer than " + std::to_string(kMaxLine) + " bytes, cut");
      });
    }
    if (echoing() && state_ != State::Password) echo_ += c;
  }
  flushEcho();
}

void Session::flushEcho() {
  if (echo_.empty()) return;
  Reply r = reply(inputPhase());
  r.raw(telnet::escapeData(echo_));
  echo_.clear();
  deliver(std::move(r), true);
}

void Session::endLine() {
  std::string line;
  line.swap(line_);
  lineOverflow_ = false;
  log("recv line: " + (state_ == State::Password ? std::string("******") : telnet::describe(line)));
  srv_.record(conn_, [&](Record& r) { r.lines.push_back(line); });
  if (echoing()) echo_ += "\r\n";
  flushEcho();
  if (!serverClosed_ && state_ != State::Done) handleLine(line);
}

void Session::run() {
  {
    Reply r = reply(Phase::Negotiation);
    r.raw(peer_.start());
    r.text(kBanner);
    deliver(std::move(r));
    Reply login = reply(Phase::Login);
    login.prompt(kLoginPrompt);
    deliver(std::move(login));
  }
  publishClose();
  bool clientClosed = false;
  for (;;) {
    if (srv_.isStopping()) break;
    std::string buf;
    const net::RecvStatus st = net::recvSome(conn_.sock, buf, serverClosed_ ? kDrainTimeoutMs : -1);
    if (st == net::RecvStatus::Timeout) break;
    if (st != net::RecvStatus::Data) {
      clientClosed = true;
      break;
    }
    srv_.record(conn_, [&](Record& r) {
      if (r.received.size() + buf.size() <= kMaxRecorded) {
        r.received += buf;
      } else if (!recordFull_) {
        recordFull_ = true;
        r.errors.push_back("more than " + std::to_string(kMaxRecorded) +
                           " bytes received; recording stopped");
      }
    });
    telnet::Peer::Events ev;
    peer_.feed(buf, ev);
    onTelnet(ev);
    onData(ev.data);
    publishClose();
  }
  telnet::Peer::Events ev;
  peer_.finish(ev);
  onTelnet(ev);
  if (clientClosed) log("* connection closed by the client");
  {
    const std::lock_guard<std::mutex> lock(conn_.sockMutex);
    conn_.sock.close();
  }
  {
    const std::lock_guard<std::mutex> lock(srv_.m);
    if (!conn_.rec.closed) {
      conn_.rec.closed = true;
      conn_.rec.clientClosedFirst = clientClosed;
    }
    conn_.finished = true;
  }
  srv_.cv.notify_all();
}

}  // namespace camsim
