// What the login script's app_main answers, as the pty hands it over (its echo first): the
// texts the interop tests expect, on Linux and from the DLL under Wine alike.
#pragma once

#include <cstdio>
#include <string>

inline constexpr const char* kStatusAnswer =
    "status\r\nstate: idle\r\ntemperature: 41 C\r\nframes: 0\r\nOK> ";

// The answer to "dump 160": longer than the caller's message buffer.
inline std::string dumpAnswer() {
  std::string full = "dump 160\r\n";
  for (int line = 1; line <= 160; ++line) {
    char text[80];
    std::snprintf(text, sizeof text,
                  "dump line %05d abcdefghijklmnopqrstuvwxyz 0123456789 ......\r\n", line);
    full += text;
  }
  return full + "OK> ";
}
