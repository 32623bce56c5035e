// Bytes on the telnet connection as one readable line: data text in double quotes (control
// bytes and bytes above 126 named, e.g. <CR>, <LF>, <0xE9>), telnet commands as words
// (IAC DO TTYPE, IAC SB TTYPE SEND IAC SE). The parse state is kept from one call to the
// next, so a command split across two receives reads as one.
#pragma once

#include <string>

namespace trace {

class TelnetText {
 public:
  // Appends the rendering of `byte` to `out`.
  void add(unsigned char byte, std::string& out);
  void add(const unsigned char* bytes, int length, std::string& out);
  // Appends a word in place of bytes that are not shown (a secret).
  void addHidden(const char* word, std::string& out);
  // Ends the current line's rendering (closes an open quote); the parse state stays.
  void endLine(std::string& out);
  // Back to plain data, for a new connection.
  void reset();

 private:
  enum class State { Data, Command, Option, SubOption, SubData, SubCommand };
  void word(const char* text, std::string& out);
  void number(int value, std::string& out);
  void text(unsigned char byte, std::string& out);
  void subData(unsigned char byte, std::string& out);

  State state_ = State::Data;
  int subOption_ = 0;
  int subBytes_ = 0;  // bytes after the option in the current sub-negotiation
  bool quoted_ = false;
};

// The name of a telnet option code (TTYPE, ECHO, ...), or nullptr when it has none here.
const char* telnetOptionName(int option);

}  // namespace trace
