// Reading from the user: the password without echo, command lines with line editing
// (libedit on POSIX when built with it; the Windows console's own editing) on a terminal,
// plain lines from a pipe. Every read gives way to a stop request (Ctrl-C), with the
// terminal's settings restored first.
#pragma once

#include <memory>
#include <string>

namespace camctl {

enum class ReadStatus {
  Ok,          // a line was read
  End,         // end of input
  Stopped,     // a stop was requested while waiting
  NoTerminal,  // askPassword: there is no terminal to ask on
};

bool stdinIsTerminal();

// Asks on the terminal (/dev/tty, or the Windows console) with echo off; echo is back on
// however the read ends.
ReadStatus askPassword(const std::string& prompt, std::string& password);

// Random password of `length` letters and digits from the system's random source.
std::string randomPassword(std::size_t length);

class LineReader {
 public:
  LineReader();
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Next line without its line end (prompt shown on a terminal).
  ReadStatus next(const std::string& prompt, std::string& line);
  // Lines are edited with history (libedit).
  bool editing() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace camctl
