// One connection of the simulated camera, from accept to close, on its own thread: the
// telnet stream cut into lines, each answer sent with the scenario's faults applied
// (session.cpp), and the scripted login, shell and app_main that say what to answer
// (shell.cpp).
#pragma once

#include "camsim.h"
#include "server_state.h"
#include "sim_telnet.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace camsim {

// True if a fault set for phase `knob` applies to what is sent in phase p.
inline bool applies(Phase knob, Phase p) {
  if (knob == Phase::None || p == Phase::None) return false;
  return knob == Phase::Any || knob == p;
}

// One connection, from accept to close, on its own thread.
class Session {
 public:
  Session(Server::Impl& srv, Connection& conn, Scenario sc)
      : srv_(srv),
        conn_(conn),
        sc_(std::move(sc)),
        peer_(sc_.terminalTypeRequests, sc_.terminalTypeEarly) {}

  void run();

 private:
  enum class State { Login, Password, Shell, App, Done };
  enum class Mode { Normal, Eng, Fact };

  struct Part {
    std::chrono::milliseconds pauseBefore{0};
    std::string bytes;
  };

  // One answer: text and telnet bytes in sends separated by pauses.
  class Reply {
   public:
    Reply(Phase phase, const Scenario& sc) : phase_(phase), sc_(sc) {}

    void text(std::string_view t) {
      if (!applies(sc_.iacInTextAt, phase_) && !applies(sc_.nulAfterCrAt, phase_)) {
        parts_.back().bytes += telnet::escapeData(t);
        return;
      }
      std::string s;
      s.reserve(t.size());
      for (const char c : t) {
        if (c == '\r' && applies(sc_.iacInTextAt, phase_)) s += '\xFF';
        s += c;
        if (c == '\r' && applies(sc_.nulAfterCrAt, phase_)) s += '\0';
      }
      parts_.back().bytes += telnet::escapeData(s);
    }
    void raw(std::string_view bytes) { parts_.back().bytes += bytes; }
    void pause(std::chrono::milliseconds d) { parts_.push_back(Part{d, {}}); }
    void prompt(std::string_view p) {
      if (applies(sc_.separatePromptAt, phase_) && !parts_.back().bytes.empty()) {
        pause(sc_.separatePromptPause);
      }
      text(p);
    }

    Phase phase() const { return phase_; }
    std::vector<Part>& parts() { return parts_; }

   private:
    Phase phase_;
    const Scenario& sc_;
    std::vector<Part> parts_{Part{}};
  };

  Reply reply(Phase p) const { return Reply(p, sc_); }
  Phase inputPhase() const;
  bool echoing() const;
  const char* appPrompt() const;

  void log(const std::string& text) const;
  void observe(const std::string& text);
  void deliver(Reply r, bool isEcho = false);
  void sendSegments(const std::string& bytes, Phase phase);
  void sendRaw(std::string_view bytes);
  bool pause(std::chrono::milliseconds d);
  void closeByServer(const std::string& why);
  void publishClose();

  void onTelnet(const telnet::Peer::Events& ev);
  void onData(std::string_view data);
  void endLine();
  void flushEcho();
  void handleLine(const std::string& line);
  void handleLogin(const std::string& line);
  void handlePassword(const std::string& line);
  void handleShell(const std::string& line);
  void handleApp(const std::string& line);

  Server::Impl& srv_;
  Connection& conn_;
  const Scenario sc_;
  telnet::Peer peer_;
  State state_ = State::Login;
  Mode mode_ = Mode::Normal;
  std::string line_;
  std::string echo_;
  std::string loginName_;
  bool skipAfterCr_ = false;
  bool lineOverflow_ = false;
  bool silent_ = false;
  bool subnegOpen_ = false;
  bool serverClosed_ = false;
  bool closeToPublish_ = false;
  bool sendFailed_ = false;
  bool recordFull_ = false;
  int refusals_ = 0;
  std::size_t frames_ = 0;
};

}  // namespace camsim
