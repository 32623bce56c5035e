#include "client.h"

#include "camera_control.h"

#include <algorithm>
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

void Client::report(const std::string& what, int result, const std::string& rawText) {
  const std::string text = mask(rawText);
  note(what + " -> " + std::to_string(result));
  transcript_.write(transcriptText(text));
  out_ << "=== " << mask(what) << " -> " << result << "\n";
  if (result < 0) {
    anyFailed_ = true;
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
  static char message[CAMERA_MESSAGE_SIZE];
  note("call _camera_connect ip=" + host + " port=23 login=" + login +
       " password=****** timeout=" + std::to_string(timeout));
  int wsa = 0;
  const int result = _camera_connect(host.c_str(), CAMERA_TELNET_PORT, &wsa, message, login.c_str(),
                                     password.c_str(), timeout);
  const std::string text = fromBuffer(message);
  report("connect " + host + " as " + login, result, text);
  note("wsaStatus=" + std::to_string(wsa));
  session_ = result == CAMERA_OK ? Session::Ready : Session::Ended;
  const SplitText split = splitLibraryText(result, text);
  record({recording::Exchange::Kind::Connect, {}, result, split.camera, split.library});
  return result;
}

int Client::command(const std::string& line, int timeout) {
  static char message[CAMERA_MESSAGE_SIZE];
  note("call _camera_cmd command=\"" + recording::escapeText(line) +
       "\" timeout=" + std::to_string(timeout));
  const int result = _camera_cmd(line.c_str(), message, timeout);
  const std::string text = fromBuffer(message);
  report(line, result, text);
  session_ = sessionAfter(result, text);
  const SplitText split = splitLibraryText(result, text);
  record({recording::Exchange::Kind::Command, line, result, split.camera, split.library});
  return result;
}

int Client::disconnect(int timeout) {
  static char message[CAMERA_MESSAGE_SIZE];
  note("call _camera_disconnect timeout=" + std::to_string(timeout));
  int wsa = 0;
  const int result = _camera_disconnect(&wsa, message, timeout);
  const std::string text = fromBuffer(message);
  report("disconnect", result, text);
  note("wsaStatus=" + std::to_string(wsa));
  session_ = Session::Ended;
  const SplitText split = splitLibraryText(result, text);
  record({recording::Exchange::Kind::Disconnect, {}, result, split.camera, split.library});
  return result;
}

}  // namespace camctl
