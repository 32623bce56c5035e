// Recorded camera sessions: what `camctl --record FILE` writes and `camsim --replay FILE`
// plays back.
//
// A recording holds, for each call a client made, the text the camera answered as
// the library returned it: the start-up text for the connect, each command's
// response (echo, result line, prompt), the parting text for the disconnect.
//
// File format (text, one item per line, '#' lines and blank lines ignored):
//
//   camctl-recording 1            first line, the format and its version
//   connect RESULT                one exchange: a header line ...
//   cmd RESULT LINE               ... (LINE: the command line as sent) ...
//   disconnect RESULT
//   | TEXT                        ... then the camera's text, one line each
//   ! TEXT                        ... and the library's own text (its error message
//                                 for a failed call, or a notice it appended)
//
// TEXT and LINE are escaped: \\ \r \n \t and \xHH for other control bytes and
// bytes 127..255; a space at the end of a file line is written \x20. Each text
// line ends after an escaped \n, so the file reads like the camera's output:
//
//   camctl-recording 1
//   cmd 12 err 12
//   | err 12\r\n
//   | Error 12: simulated error\r\n
//   | OK>\x20
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace recording {

struct Exchange {
  enum class Kind { Connect, Command, Disconnect };
  Kind kind = Kind::Command;
  std::string line;         // the command line (Command only)
  int result = 0;           // what the call returned
  std::string cameraText;   // the camera's text, byte for byte
  std::string libraryText;  // the library's own message or notice

  bool operator==(const Exchange&) const = default;
};

struct Recording {
  std::vector<Exchange> exchanges;

  // Throws std::runtime_error naming the line at fault.
  static Recording parse(std::string_view text);
  static Recording load(const std::string& path);
  std::string format() const;

  bool operator==(const Recording&) const = default;
};

// Escaping used by the file format (also used for camctl's transcript).
std::string escapeText(std::string_view bytes);
// Throws std::runtime_error on a malformed escape.
std::string unescapeText(std::string_view escaped);

}  // namespace recording
