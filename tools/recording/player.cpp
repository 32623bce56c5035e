#include "player.h"

#include <utility>

namespace recording {

namespace {

// The connect text of a recording that has none.
const char* const kDefaultConnect =
    "\r\nCamSim camera simulator\r\nlogin: "
    "Password: "
    "\r\nWelcome to the camsim camera\r\n\r\n~ # "
    "app_main\r\nready\r\nOK> ";

// The prompt a text ends with (what follows its last line feed), if it looks like one.
std::string trailingPrompt(std::string_view text) {
  const auto nl = text.rfind('\n');
  const std::string_view tail = nl == std::string_view::npos ? text : text.substr(nl + 1);
  if (tail.find('>') != std::string_view::npos || tail.find('#') != std::string_view::npos) {
    return std::string(tail);
  }
  return {};
}

}  // namespace

Player::Player(const Recording& recording, std::string login, std::string password)
    : recording_(recording), login_(std::move(login)), password_(std::move(password)) {
  std::string connectText = kDefaultConnect;
  for (const Exchange& e : recording_.exchanges) {
    if (e.kind == Exchange::Kind::Connect && !e.cameraText.empty()) {
      connectText = e.cameraText;
      break;
    }
  }
  pieces_ = splitConnectText(connectText);
  // The piece after the last shell prompt is app_main's start-up text.
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (pieces_[i].endsWith == Step::Shell) appStartPiece_ = i + 1;
  }
}

std::vector<Player::Piece> Player::splitConnectText(std::string_view text) {
  static const std::pair<std::string_view, Step> markers[] = {
      {"login:", Step::Login}, {"Password:", Step::Password}, {"~ #", Step::Shell}};
  std::vector<Piece> out;
  while (!text.empty()) {
    std::size_t best = std::string_view::npos;
    Step step = Step::App;
    std::size_t markerSize = 0;
    for (const auto& [marker, s] : markers) {
      const auto at = text.find(marker);
      if (at < best) {
        best = at;
        step = s;
        markerSize = marker.size();
      }
    }
    if (best == std::string_view::npos) {
      out.push_back(Piece{std::string(text), Step::App});
      break;
    }
    std::size_t end = best + markerSize;
    while (end < text.size() && text[end] == ' ') ++end;
    out.push_back(Piece{std::string(text.substr(0, end)), step});
    text.remove_prefix(end);
  }
  return out;
}

std::string Player::opening() { return nextPiece(); }

// The next piece of the connect dialogue; sets step_ to what it ends with.
std::string Player::nextPiece() {
  if (piece_ >= pieces_.size()) {
    step_ = Step::App;
    return {};
  }
  const Piece& p = pieces_[piece_++];
  step_ = p.endsWith;
  return p.text;
}

std::string Player::say(std::string text) {
  std::string prompt = trailingPrompt(text);
  if (!prompt.empty()) prompt_ = std::move(prompt);
  return text;
}

Player::Answer Player::answer(const std::string& line) {
  switch (step_) {
    case Step::Login: loginName_ = line; return {say(nextPiece())};
    case Step::Password:
      if (line == password_ && loginName_ == login_) return {say(nextPiece())};
      // Back to the piece that follows the first login prompt.
      piece_ = 0;
      while (piece_ < pieces_.size() && pieces_[piece_].endsWith != Step::Login) ++piece_;
      ++piece_;
      step_ = Step::Login;
      return {say("\r\nLogin incorrect\r\nlogin: "), Answer::Note::LoginIncorrect};
    case Step::Shell: return onShellLine(line);
    case Step::App: return onAppLine(line);
  }
  return {};
}

Player::Answer Player::onShellLine(const std::string& line) {
  if (line == "exit") return {say("logout\r\n"), Answer::Note::LoggedOut};
  if (piece_ < pieces_.size()) return {say(nextPiece())};
  if (line == "app_main" && appStartPiece_ < pieces_.size()) {
    // app_main started again after it ended: replay its start-up text.
    piece_ = appStartPiece_;
    return {say(nextPiece())};
  }
  return {say(line.empty() ? std::string("~ # ") : "sh: " + line + ": not found\r\n~ # ")};
}

Player::Answer Player::onAppLine(const std::string& line) {
  const auto& all = recording_.exchanges;
  const auto matches = [&line](const Exchange& e) {
    if (e.cameraText.empty()) return false;
    if (e.kind == Exchange::Kind::Command) return e.line == line;
    return e.kind == Exchange::Kind::Disconnect && line == "bye";
  };
  std::size_t found = all.size();
  for (std::size_t i = cursor_; i < all.size(); ++i) {
    if (matches(all[i])) {
      found = i;
      cursor_ = i + 1;
      break;
    }
  }
  if (found == all.size()) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (matches(all[i])) {
        found = i;
        break;
      }
    }
  }
  if (found == all.size() && (line == "bye" || line == "rc bye")) {
    // Never recorded: leave app_main as camsim does, so a client can still log out.
    step_ = Step::Shell;
    return {say(line + "\r\napp_main: bye\r\n~ # ")};
  }
  if (found == all.size()) {
    return {say(line + "\r\n" + std::string(kNotInRecording) + prompt_),
            Answer::Note::NotInRecording};
  }
  Answer a{say(all[found].cameraText)};
  if (prompt_.find('#') != std::string::npos) step_ = Step::Shell;
  return a;
}

}  // namespace recording
