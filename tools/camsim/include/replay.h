// A camera that plays a recorded session back (camsim --replay FILE): camsim's accept
// loop and telnet peer around the recording library's Player, which says what the
// camera answers each line with.
#pragma once

#include "camsim.h"
#include "player.h"
#include "recording.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

class ReplayServer {
 public:
  static constexpr std::size_t kLast = static_cast<std::size_t>(-1);

  // Binds ipv4:23 and serves the recording until destroyed. Throws
  // std::runtime_error as Server does.
  ReplayServer(std::string ipv4, recording::Recording recording, std::string login,
               std::string password, Logger logger = {});
  ~ReplayServer();
  ReplayServer(const ReplayServer&) = delete;
  ReplayServer& operator=(const ReplayServer&) = delete;

  const std::string& address() const;
  std::size_t connectionCount() const;
  // Data lines received (the password shown as "******").
  std::vector<std::string> lines(std::size_t connection = kLast) const;
  // Lines answered with recording::kNotInRecording.
  std::vector<std::string> unmatched(std::size_t connection = kLast) const;
  bool waitForClose(std::size_t connection, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace camsim
