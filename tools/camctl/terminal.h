// Reading from the user: the password without echo, command lines with line
// editing and history (libedit) on a terminal, plain lines from a pipe.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace camctl {

bool stdinIsTerminal();

// Asks on /dev/tty with echo off. Empty when there is no terminal or on end of input.
std::optional<std::string> askPassword(const std::string& prompt);

// Random password of `length` letters and digits from the system's random source.
std::string randomPassword(std::size_t length);

class LineReader {
public:
    // Edits lines with libedit when stdin is a terminal and camctl was built with it.
    LineReader();
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Next line without its line end; nothing at end of input.
    std::optional<std::string> next(const std::string& prompt);
    bool editing() const { return editing_; }

private:
    bool terminal_;
    bool editing_;
};

}  // namespace camctl
