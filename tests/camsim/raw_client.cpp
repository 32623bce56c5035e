#include "raw_client.h"

#include "camsim.h"

namespace camsim_test {

namespace {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
enum { Data, Iac, Verb, Sub, SubIac };

std::string cmd3(unsigned char verb, unsigned char option) {
  return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

RawClient::RawClient(const std::string& ipv4, bool answerTelnet)
    : sock_(camsim::net::connectTcp(ipv4, camsim::kTelnetPort)), answerTelnet_(answerTelnet) {}

std::string RawClient::raw() const {
  std::string all;
  for (const auto& r : reads_) all += r;
  return all;
}

void RawClient::send(std::string_view raw) { camsim::net::sendAll(sock_, raw); }

bool RawClient::readOnce(std::chrono::milliseconds timeout) {
  if (eof_) return false;
  std::string buf;
  const auto st = camsim::net::recvSome(sock_, buf, static_cast<int>(timeout.count()));
  if (st == camsim::net::RecvStatus::Timeout) return false;
  if (st != camsim::net::RecvStatus::Data) {
    eof_ = true;
    return false;
  }
  reads_.push_back(buf);
  decode(buf);
  return true;
}

std::optional<std::string> RawClient::waitFor(std::string_view marker,
                                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto pos = data_.find(marker, cursor_);
    if (pos != std::string::npos) {
      const std::size_t end = pos + marker.size();
      std::string out = data_.substr(cursor_, end - cursor_);
      cursor_ = end;
      return out;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || eof_) return std::nullopt;
    readOnce(left);
  }
}

std::string RawClient::readFor(std::chrono::milliseconds window) {
  const std::size_t before = data_.size();
  const auto deadline = std::chrono::steady_clock::now() + window;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || eof_) break;
    readOnce(left);
  }
  return data_.substr(before);
}

bool RawClient::waitForEof(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    readOnce(left);
  }
  return true;
}

// The camera library's fixed replies.
void RawClient::answer(unsigned char verb, unsigned char option) {
  if (!answerTelnet_) return;
  std::string out;
  if (verb == WILL && option == 1)
    out = cmd3(DO, 1);
  else if (verb == DO && option == 1)
    out = cmd3(WONT, 1);
  else if (verb == WILL && option == 3)
    out = cmd3(DO, 3) + cmd3(WILL, 3) + cmd3(DO, 1);
  else if (verb == DO && option == 3)
    out = cmd3(DO, 3);
  else if (verb == DO && option == 24)
    out = cmd3(WILL, 24);
  else if (verb == WILL && option == 24)
    out = cmd3(DONT, 24);
  else if (verb == WILL)
    out = cmd3(DONT, option);
  else if (verb == DO)
    out = cmd3(WONT, option);
  send(out);
}

void RawClient::decode(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case Data:
        if (b == IAC)
          state_ = Iac;
        else
          data_ += ch;
        break;
      case Iac:
        cmd_ = std::string{static_cast<char>(IAC), ch};
        if (b == IAC) {
          data_ += ch;
          state_ = Data;
        } else if (b >= WILL) {
          state_ = Verb;
        } else if (b == SB) {
          state_ = Sub;
        } else {
          telnet_.push_back(cmd_);
          state_ = Data;
        }
        break;
      case Verb:
        cmd_ += ch;
        telnet_.push_back(cmd_);
        answer(static_cast<unsigned char>(cmd_[1]), b);
        state_ = Data;
        break;
      case Sub:
        cmd_ += ch;
        if (b == IAC) state_ = SubIac;
        break;
      case SubIac:
        cmd_ += ch;
        if (b == SE) {
          telnet_.push_back(cmd_);
          state_ = Data;
          if (answerTelnet_ && cmd_.size() >= 4 && static_cast<unsigned char>(cmd_[2]) == 24 &&
              cmd_[3] == 1) {
            const char* name = ttypeCount_++ < 2 ? "ANSI" : "NVT";
            send(std::string{static_cast<char>(IAC), static_cast<char>(SB), 24, 0} + name +
                 std::string{static_cast<char>(IAC), static_cast<char>(SE)});
          }
        } else {
          state_ = Sub;
        }
        break;
      default: break;
    }
  }
}

}  // namespace camsim_test
