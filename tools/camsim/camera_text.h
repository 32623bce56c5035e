// The simulated camera's fixed texts: what it prints at each step of a session, and the
// filler it floods a client with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace camsim {

inline constexpr std::string_view kBanner = "\r\nCamSim camera simulator\r\n";
inline constexpr std::string_view kLoginPrompt = "login: ";
inline constexpr std::string_view kPasswordPrompt = "Password: ";
inline constexpr std::string_view kMotd = "\r\nWelcome to the camsim camera\r\n\r\n";
inline constexpr std::string_view kShellPrompt = "~ # ";
inline constexpr std::string_view kVersion = "app_main 3.1.4 (camsim)\r\n";

// Lower-case letters, digits, spaces and CR LF only, so it cannot contain or
// complete any marker the client looks for.
inline std::string floodText(std::size_t n) {
  static const std::string line = "filler text 0123456789 abcdefghijklmnopqrstuvwxyz camsim\r\n";
  std::string out = line;
  while (out.size() < n) out += out;  // doubling: cheap even for megabytes
  out.resize(n);
  return out;
}

}  // namespace camsim
