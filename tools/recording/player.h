// The camera's side of a recorded session, one line at a time and without any I/O: the
// text a replayed camera sends when a client connects and in answer to each line.
//
// The connect text is cut after each "login:", "Password:" and "~ #" prompt (and the
// blanks after it); the first piece goes out when a client connects, each further
// piece answers the next line (the password is checked against the one configured; a
// wrong one gets "Login incorrect" and the login prompt again). Once app_main's prompt
// is out, each line is answered with the camera text of a recorded exchange for it (a
// command with that line, or a disconnect for "bye"): the next one in recording order,
// else the first one for that line; exchanges with no camera text are skipped. A line
// never recorded gets "Error 1: not in recording" and the current prompt ("bye" and
// "rc bye" leave app_main as camsim does). "exit" at the shell prompt logs out.
#pragma once

#include "recording.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

// Text a recorded camera answers for a line it never saw, before the prompt.
inline constexpr std::string_view kNotInRecording = "Error 1: not in recording\r\n";

class Player {
 public:
  // What the camera answers a line with: data text (not yet telnet-escaped), and what
  // the answer means beyond its text.
  struct Answer {
    enum class Note { None, LoginIncorrect, NotInRecording, LoggedOut };
    std::string text;
    Note note = Note::None;
  };

  // The recording must outlive the player; login and password are the credentials the
  // replayed camera accepts.
  Player(const Recording& recording, std::string login, std::string password);

  // The text that follows the telnet negotiation when a client connects.
  std::string opening();
  // True while the next line is the password.
  bool expectsPassword() const { return step_ == Step::Password; }
  Answer answer(const std::string& line);

 private:
  // Where each piece of the connect dialogue ends: after a prompt's marker and the
  // blanks after it, or at the end of the text (App).
  enum class Step { Login, Password, Shell, App };
  struct Piece {
    std::string text;
    Step endsWith;
  };

  std::string nextPiece();
  // Text as it goes out: the prompt it ends with becomes the current one.
  std::string say(std::string text);
  Answer onShellLine(const std::string& line);
  Answer onAppLine(const std::string& line);

  static std::vector<Piece> splitConnectText(std::string_view text);

  const Recording& recording_;
  std::string login_;
  std::string password_;
  std::vector<Piece> pieces_;
  std::size_t appStartPiece_ = static_cast<std::size_t>(-1);
  Step step_ = Step::Login;
  std::size_t piece_ = 0;
  std::size_t cursor_ = 0;
  std::string prompt_ = "OK> ";
  std::string loginName_;
};

}  // namespace recording
