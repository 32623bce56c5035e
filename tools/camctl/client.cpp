#include "client.h"

#include "exit_status.h"

#include "camera_control.h"
#include "json_text.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace camctl {

namespace {

// Notices the library appends after a command's response.
constexpr const char* kQuitNotice = "Info: Camera firmware quitted";
constexpr const char* kNotices[] = {"Info: User Attention Required", kQuitNotice};

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// What a command's outcome left of the session. The quit notice means the library tore
// the session down; so do -303 and app_main's unexpected end (-1 with the library's own
// text), and -14 unless it is the connection-closed text, after which the session stays
// in place until disconnect releases it. After -201 the firmware has fallen back to the
// shell (or a wait was abandoned): no ready session, but disconnect still has one to end.
Session sessionAfter(int result, const std::string& text) {
  if (contains(text, kQuitNotice)) return Session::Ended;
  switch (result) {
    case CAMERA_ERR_NOT_READY:
      return contains(text, "ORVEL_THREAD_CON_CLOSED") ? Session::Lost : Session::Ended;
    case CAMERA_ERR_THREAD_RETURNED: return Session::Ended;
    case CAMERA_ERR_WAIT_ABORT: return Session::Lost;
    case CAMERA_ERR_GENERIC:
      return contains(text, "ORVEL_ERROR_GENERIC") ? Session::Ended : Session::Ready;
    default: return Session::Ready;
  }
}

std::string fromBuffer(const char* message) {
  return std::string(message, strnlen(message, CAMERA_MESSAGE_SIZE));
}

// Text as shown on the terminal: CR LF and lone CR become line ends.
std::string forDisplay(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
      continue;
    }
    out += text[i];
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string transcriptText(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out +=
        "    | " + recording::escapeText(std::string_view(text).substr(start, end - start)) + "\n";
    start = end;
  }
  return out;
}

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One call as a JSON object on one line:
//   {"host":"192.168.1.20","call":"command","command":"err 12","result":12,"ms":41,
//    "text":"err 12\r\nError 12: simulated error\r\nOK> "}
// "call" is connect, command or disconnect; "command" comes with command only; "text" is
// the library's text as it returned it (CR LF kept, the password masked). Strings follow
// jsonString's rule (json_text.h).
std::string jsonLine(const std::string& host, const CallRecord& call, const std::string& command,
                     const std::string& text) {
  const char* name = call.kind == CallRecord::Kind::Connect   ? "connect"
                     : call.kind == CallRecord::Kind::Command ? "command"
                                                              : "disconnect";
  std::string line = "{\"host\":" + jsonString(host) + ",\"call\":\"" + name + "\"";
  if (call.kind == CallRecord::Kind::Command) line += ",\"command\":" + jsonString(command);
  line += ",\"result\":" + std::to_string(call.result) +
          ",\"ms\":" + std::to_string(call.milliseconds) + ",\"text\":" + jsonString(text) + "}";
  return line;
}

}  // namespace

SplitText splitLibraryText(int result, const std::string& text) {
  if (result < 0 && text.find("ORVEL_") != std::string::npos) return {{}, text};
  std::size_t cut = text.size();
  for (const char* notice : kNotices) cut = std::min(cut, text.find(notice));
  return {text.substr(0, cut), text.substr(cut)};
}

std::string Client::openRecord(const std::string& path) {
  std::string error = record_.open(path);
  if (error.empty()) record_.write(recording::Recording{}.format());
  return error;
}

std::string Client::mask(std::string text) const {
  if (secret_.empty()) return text;
  for (auto pos = text.find(secret_); pos != std::string::npos; pos = text.find(secret_, pos)) {
    text.replace(pos, secret_.size(), "******");
  }
  return text;
}

void Client::note(const std::string& line) {
  transcript_.write(isoTimestamp() + " " + mask(line) + "\n");
}

void Client::info(const std::string& line) {
  std::ostream& to = format_ == Format::Json ? err_ : out_;
  to << line << "\n";
  to.flush();
}

void Client::problem(const std::string& line) {
  err_ << line << "\n";
  err_.flush();
}

void Client::report(const CallRecord& call, const std::string& what, const std::string& rawText) {
  const int result = call.result;
  const std::string text = mask(rawText);
  std::unique_lock<std::recursive_mutex> together;
  if (outputLock_ != nullptr) together = std::unique_lock<std::recursive_mutex>(*outputLock_);
  calls_.push_back(call);
  note(what + " -> " + std::to_string(result));
  transcript_.write(transcriptText(text));
  if (format_ == Format::Json) {
    out_ << jsonLine(mask(host_), call, mask(call.command), text) << "\n";
    out_.flush();
    return;
  }
  out_ << "=== " << mask(what) << " -> " << result << "\n";
  if (result < 0) {
    out_.flush();
    err_ << "camctl: " << mask(what) << " failed with result " << result << ":\n"
         << forDisplay(text);
    err_.flush();
  } else {
    out_ << forDisplay(text);
    out_.flush();
  }
}

void Client::record(recording::Exchange e) {
  if (!record_.isOpen()) return;
  e.cameraText = mask(e.cameraText);
  e.libraryText = mask(e.libraryText);
  e.line = mask(e.line);
  recording::Recording one;
  one.exchanges.push_back(std::move(e));
  const std::string all = one.format();
  record_.write(all.substr(all.find('\n') + 1));
}

int Client::connect(const std::string& host, const std::string& login, const std::string& password,
                    int timeout) {
  host_ = host;
  note("call _camera_connect ip=" + host + " port=23 login=" + login +
       " password=****** timeout=" + std::to_string(timeout));
  int wsa = 0;
  const auto started = Clock::now();
  const int result =
      link_->connect(host.c_str(), &wsa, message_.data(), login.c_str(), password.c_str(), timeout);
  const long long ms = millisecondsSince(started);
  const std::string text = fromBuffer(message_.data());
  report({CallRecord::Kind::Connect, {}, result, ms}, "connect " + host + " as " + login, text);
  note("wsaStatus=" + std::to_string(wsa));
  session_ = result == CAMERA_OK ? Session::Ready : Session::Ended;
  if (result != CAMERA_OK) worsen(result < 0 ? exit_status::kNoSession : exit_status::kCallFailed);
  const SplitText split = splitLibraryText(result, text);
  record({recording::Exchange::Kind::Connect, {}, result, split.camera, split.library});
  return result;
}

int Client::command(const std::string& line, int timeout) {
  note("call _camera_cmd command=\"" + recording::escapeText(line) +
       "\" timeout=" + std::to_string(timeout));
  const auto started = Clock::now();
  const int result = link_->command(line.c_str(), message_.data(), timeout);
  const long long ms = millisecondsSince(started);
  const std::string text = fromBuffer(message_.data());
  report({CallRecord::Kind::Command, line, result, ms}, line, text);
  session_ = sessionAfter(result, text);
  if (result != CAMERA_OK) {
    const bool lost = result < 0 && session_ != Session::Ready;
    worsen(lost ? exit_status::kNoSession : exit_status::kCallFailed);
  }
  const SplitText split = splitLibraryText(result, text);
  record({recording::Exchange::Kind::Command, line, result, split.camera, split.library});
  return result;
}

void Client::worsen(int status) { status_ = exit_status::worst(status_, status); }

int Client::disconnect(int timeout) {
  note("call _camera_disconnect timeout=" + std::to_string(timeout));
  int wsa = 0;
  const auto started = Clock::now();
  const int result = link_->disconnect(&wsa, message_.data(), timeout);
  const long long ms = millisecondsSince(started);
  const std::string text = fromBuffer(message_.data());
  report({CallRecord::Kind::Disconnect, {}, result, ms}, "disconnect", text);
  note("wsaStatus=" + std::to_string(wsa));
  session_ = Session::Ended;
  if (result < 0) worsen(exit_status::kCallFailed);
  const SplitText split = splitLibraryText(result, text);
  record({recording::Exchange::Kind::Disconnect, {}, result, split.camera, split.library});
  return result;
}

}  // namespace camctl
