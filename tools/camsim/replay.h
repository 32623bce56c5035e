// Recorded camera sessions and a camera that plays one back.
//
// A recording holds, for each call a client made, the text the camera answered as
// the library returned it: the start-up text for the connect, each command's
// response (echo, result line, prompt), the parting text for the disconnect.
// `camctl --record FILE` writes one; `camsim --replay FILE` and ReplayServer play
// it back.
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
//
// Playback: the connect text is cut after each "login:", "Password:" and "~ #"
// prompt (and the blanks after it); the first piece goes out with the telnet
// negotiation when a client connects, each further piece answers the next line
// (the password is checked against the one configured; a wrong one gets
// "Login incorrect" and the login prompt again). Once app_main's prompt is out,
// each line is answered with the camera text of a recorded exchange for it (a
// command with that line, or a disconnect for "bye"): the next one in recording
// order, else the first one for that line; exchanges with no camera text are
// skipped. A line never recorded gets "Error 1: not in recording" and the
// current prompt ("bye" and "rc bye" leave app_main as camsim does). "exit" at
// the shell prompt logs out and closes.
#pragma once

#include "camsim.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

struct Exchange {
    enum class Kind { Connect, Command, Disconnect };
    Kind kind = Kind::Command;
    std::string line;          // the command line (Command only)
    int result = 0;            // what the call returned
    std::string cameraText;    // the camera's text, byte for byte
    std::string libraryText;   // the library's own message or notice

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

// Escaping used by the file format (exposed for tests and for camctl's transcript).
std::string escapeText(std::string_view bytes);
// Throws std::runtime_error on a malformed escape.
std::string unescapeText(std::string_view escaped);

// Text a recorded camera answers for a line it never saw, before the prompt.
inline constexpr std::string_view kNotInRecording = "Error 1: not in recording\r\n";

class ReplayServer {
public:
    static constexpr std::size_t kLast = static_cast<std::size_t>(-1);

    // Binds ipv4:23 and serves the recording until destroyed. Throws
    // std::runtime_error as Server does.
    ReplayServer(std::string ipv4, Recording recording, std::string login, std::string password,
                 Logger logger = {});
    ~ReplayServer();
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    const std::string& address() const;
    std::size_t connectionCount() const;
    // Data lines received (the password shown as "******").
    std::vector<std::string> lines(std::size_t connection = kLast) const;
    // Lines answered with kNotInRecording.
    std::vector<std::string> unmatched(std::size_t connection = kLast) const;
    bool waitForClose(std::size_t connection, std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace camsim
