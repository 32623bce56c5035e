// Minimal telnet client for driving camsim in its self-tests. It answers
// option negotiation with the same fixed replies as the camera library does,
// keeps every read separately (to see how camsim split its sends), and
// decodes the data stream.
#pragma once

#include "sim_socket.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camsim_test {

using namespace std::chrono_literals;

inline constexpr auto kWait = std::chrono::milliseconds(5000);

class RawClient {
 public:
  explicit RawClient(const std::string& ipv4, bool answerTelnet = true);

  // Reads until the data after the cursor contains marker; returns the data
  // up to and including it and moves the cursor past it. nullopt on timeout
  // or end of stream.
  std::optional<std::string> waitFor(std::string_view marker,
                                     std::chrono::milliseconds timeout = kWait);
  // Everything that arrives within window (stops early at end of stream).
  std::string readFor(std::chrono::milliseconds window);
  // Reads until camsim closes; true if it did within timeout.
  bool waitForEof(std::chrono::milliseconds timeout = kWait);

  void send(std::string_view raw);
  void line(std::string_view text) { send(std::string(text) + "\r"); }
  void close() { sock_.close(); }

  const std::vector<std::string>& reads() const { return reads_; }
  std::string raw() const;
  const std::string& data() const { return data_; }
  std::string unread() const { return data_.substr(cursor_); }
  const std::vector<std::string>& telnetSeen() const { return telnet_; }
  bool eof() const { return eof_; }

 private:
  bool readOnce(std::chrono::milliseconds timeout);
  void decode(std::string_view bytes);
  void answer(unsigned char verb, unsigned char option);

  camsim::net::Socket sock_;
  bool answerTelnet_;
  std::vector<std::string> reads_;
  std::vector<std::string> telnet_;
  std::string data_;
  std::size_t cursor_ = 0;
  bool eof_ = false;
  int state_ = 0;
  std::string cmd_;
  int ttypeCount_ = 0;
};

}  // namespace camsim_test
