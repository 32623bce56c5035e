// The simulated camera's scripted dialogue: login, the shell and the app_main commands.
#include "camera_text.h"
#include "session.h"

#include <algorithm>
#include <optional>

namespace camsim {

namespace {

constexpr std::size_t kMaxFlood = 64u << 20;
constexpr std::size_t kMaxWarnings = 100000;
constexpr std::size_t kMaxFrames = 1000;

const char* const kAppHelp =
    "  help            this list\r\n"
    "  status          camera status, several lines\r\n"
    "  version         app version\r\n"
    "  err N           error result line with number N\r\n"
    "  warn N          warning result line with number N\r\n"
    "  warnings K      K lines the client counts as warnings\r\n"
    "  eng             engineering prompt\r\n"
    "  fact            factory prompt\r\n"
    "  normal          normal prompt\r\n"
    "  sigterm         app killed by signal 15, back to the shell\r\n"
    "  bye, rc bye     leave the app, back to the shell\r\n"
    "  flood N         N bytes of filler text\r\n"
    "  acq [N]         acquire N frames (default 1) after a delay\r\n"
    "  echo TEXT       print TEXT\r\n";

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

bool isIntegerText(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::size_t> parseCount(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > 12 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::size_t v = std::stoull(std::string(s));
  if (v > max) return std::nullopt;
  return v;
}

}  // namespace

const char* Session::appPrompt() const {
  switch (mode_) {
    case Mode::Eng: return "ENG> ";
    case Mode::Fact: return "FACT> ";
    case Mode::Normal: break;
  }
  return "OK> ";
}

void Session::handleLine(const std::string& line) {
  switch (state_) {
    case State::Login: handleLogin(line); break;
    case State::Password: handlePassword(line); break;
    case State::Shell: handleShell(line); break;
    case State::App: handleApp(line); break;
    case State::Done: break;
  }
}

void Session::handleLogin(const std::string& line) {
  const std::string name = trim(line);
  if (name.empty()) {
    Reply r = reply(Phase::Login);
    r.prompt(kLoginPrompt);
    deliver(std::move(r));
    return;
  }
  loginName_ = name;
  state_ = State::Password;
  Reply r = reply(Phase::Password);
  r.prompt(kPasswordPrompt);
  deliver(std::move(r));
}

void Session::handlePassword(const std::string& line) {
  bool ok = !sc_.password.empty() && loginName_ == sc_.login && line == sc_.password;
  if (ok && refusals_ < sc_.refuseCorrectPassword) {
    ++refusals_;
    ok = false;
  }
  if (ok) {
    observe("login ok");
    state_ = State::Shell;
    Reply r = reply(Phase::Shell);
    r.text(kMotd);
    r.prompt(kShellPrompt);
    deliver(std::move(r));
    return;
  }
  observe("login incorrect");
  state_ = State::Login;
  Reply r = reply(Phase::Login);
  r.text("\r\nLogin incorrect\r\n");
  r.prompt(kLoginPrompt);
  deliver(std::move(r));
}

void Session::handleShell(const std::string& line) {
  const std::vector<std::string> w = words(line);
  if (w.empty()) {
    Reply r = reply(Phase::Shell);
    r.prompt(kShellPrompt);
    deliver(std::move(r));
    return;
  }
  if (w[0] == "exit") {
    state_ = State::Done;
    Reply r = reply(Phase::Exit);
    r.text("logout\r\n");
    deliver(std::move(r));
    if (!sc_.keepOpenAfterExit && !silent_) closeByServer("exit");
    return;
  }
  if (w[0] == "app_main" && !sc_.appMissing) {
    state_ = State::App;
    mode_ = Mode::Normal;
    observe("app_main started");
    Reply r = reply(Phase::AppStart);
    r.text(kVersion);
    if (!sc_.name.empty()) r.text("camera name: " + sc_.name + "\r\n");
    r.text("sensor init ... done\r\n");
    r.text("shutter init ... done\r\n");
    r.text("ready\r\n");
    r.prompt(appPrompt());
    deliver(std::move(r));
    return;
  }
  Reply r = reply(Phase::Shell);
  r.text("sh: " + w[0] + ": not found\r\n");
  r.prompt(kShellPrompt);
  deliver(std::move(r));
}

void Session::handleApp(const std::string& line) {
  const std::vector<std::string> w = words(line);
  const std::string cmd = w.empty() ? std::string() : w[0];
  const std::string arg = w.size() > 1 ? w[1] : std::string();

  if (cmd == "bye" || (cmd == "rc" && arg == "bye" && w.size() == 2)) {
    state_ = State::Shell;
    Reply r = reply(Phase::Bye);
    r.text("app_main: bye\r\n");
    r.prompt(kShellPrompt);
    deliver(std::move(r));
    return;
  }
  Reply r = reply(Phase::Command);
  const auto badArgument = [&] { r.text("Error 2: bad argument\r\n"); };
  if (cmd.empty()) {
  } else if (cmd == "help") {
    r.text(kAppHelp);
  } else if (cmd == "status") {
    const char* mode = mode_ == Mode::Eng    ? "engineering"
                       : mode_ == Mode::Fact ? "factory"
                                             : "normal";
    r.text("camera status\r\n");
    if (!sc_.name.empty()) r.text("  name: " + sc_.name + "\r\n");
    r.text(std::string("  mode: ") + mode + "\r\n");
    r.text("  sensor: ready\r\n");
    r.text("  temperature: 41 c\r\n");
    r.text("  frames acquired: " + std::to_string(frames_) + "\r\n");
  } else if (cmd == "version") {
    r.text(kVersion);
  } else if (cmd == "err" || cmd == "warn") {
    if (w.size() != 2 || !isIntegerText(arg)) {
      badArgument();
    } else if (cmd == "err") {
      r.text("Error " + arg + ": simulated error\r\n");
    } else {
      r.text("Warning " + arg + ": simulated warning\r\n");
    }
  } else if (cmd == "warnings") {
    const auto k = parseCount(arg, kMaxWarnings);
    if (!k) {
      badArgument();
    } else {
      for (std::size_t i = 1; i <= *k; ++i) {
        r.text("sim warning: item " + std::to_string(i) + " of " + std::to_string(*k) + "\r\n");
      }
    }
  } else if (cmd == "eng" || cmd == "fact" || cmd == "normal") {
    mode_ = cmd == "eng" ? Mode::Eng : cmd == "fact" ? Mode::Fact : Mode::Normal;
    r.text(cmd == "eng"    ? "engineering mode\r\n"
           : cmd == "fact" ? "factory mode\r\n"
                           : "normal mode\r\n");
  } else if (cmd == "sigterm") {
    state_ = State::Shell;
    r.text("app_main: got SIGTERM, exiting\r\n");
    r.pause(sc_.sigtermPause);
    r.text(kShellPrompt);
    deliver(std::move(r));
    return;
  } else if (cmd == "flood") {
    const auto n = parseCount(arg, kMaxFlood);
    if (!n)
      badArgument();
    else
      r.text(floodText(*n));
  } else if (cmd == "acq") {
    const auto n = w.size() > 1 ? parseCount(arg, kMaxFrames) : std::optional<std::size_t>(1);
    if (!n) {
      badArgument();
    } else {
      r.pause(sc_.acqDelay);
      for (std::size_t i = 1; i <= *n; ++i) {
        r.text("frame " + std::to_string(i) + " of " + std::to_string(*n) + " stored\r\n");
      }
      frames_ += *n;
      r.text("acquisition complete\r\n");
    }
  } else if (cmd == "echo") {
    const auto at = line.find("echo");
    r.text(trim(std::string_view(line).substr(at + 4)) + "\r\n");
  } else {
    r.text("Error 1: unknown command\r\n");
  }
  r.prompt(appPrompt());
  deliver(std::move(r));
}

std::string_view appCommandHelp() { return kAppHelp; }

}  // namespace camsim
