#include "control/messages.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace camera {
namespace {

// Space left after the NUL-terminated text in the buffer.
char* endOfText(char* message, size_t* room) {
  const size_t used = strnlen(message, kMessageSize - 1);
  *room = kMessageSize - used;
  return message + used;
}

}  // namespace

#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
static_assert(outcome_rules::conversionsAre(kErrorFrame, "ds"),
              "the first line is not rendered with a code and a text");
void writeError(char* message, int code, const char* text, Detail detail, int argument) {
  if (message == nullptr) return;
  const int first = std::snprintf(message, kMessageSize, kErrorFrame, code, text);
  // The detail line goes into the room the first line left, cut as the whole message is.
  if (detail == Detail::None || first < 0 || first >= kMessageSize - 1) return;
  std::snprintf(message + first, static_cast<size_t>(kMessageSize - first), textOf(detail),
                argument);
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

int writeError(char* message, Outcome outcome) {
  const OutcomeRow& row = rowOf(outcome);
  writeError(message, row.code, row.text);
  return row.code;
}

int writeError(char* message, WithDetail written, int argument) {
  const OutcomeRow& row = rowOf(written.outcome);
  writeError(message, row.code, row.text, written.detail, argument);
  return row.code;
}

void appendNotices(char* message, const Notices& notices) {
  if (message == nullptr) return;
  char tail[kMessageSize] = {};  // the warning and quit notices, in this order
  int tailLength = 0;
  if (notices.warningLimit) {
    tailLength += std::snprintf(
        tail + tailLength, sizeof tail - static_cast<size_t>(tailLength),
        "Info: %sUse command %s to reset warning count or re-run your application will reset "
        "the warning count.\n",
        "User Attention Required: camera warning message count limit reached, please make sure "
        "the warning message is understood.",
        "reset_warn");
  }
  if (notices.quitCommand != nullptr) {
    tailLength += std::snprintf(
        tail + tailLength, sizeof tail - static_cast<size_t>(tailLength),
        "Info: %s%s \nCamera control dll will clean up sys resouces, please reconnect to the "
        "camera when it is up.\n",
        "Camera firmware quitted at command: ", notices.quitCommand);
  }
  const int capacity = kMessageSize - 1;
  int textLength = static_cast<int>(strnlen(message, kMessageSize - 1));
  constexpr const char* kCutFormat =
      "Info: Response longer than the message buffer; %d bytes of it are not shown.\n";
  char cut[128] = {};
  int cutLength = 0;
  if (notices.bytesNotStored > 0 || textLength + tailLength > capacity) {
    // Room for the cut notice with the longest count it can show.
    const int reserved = std::snprintf(nullptr, 0, kCutFormat, INT_MAX);
    const int keep = std::min(textLength, capacity - tailLength - reserved);
    const long long missing = static_cast<long long>(notices.bytesNotStored) + (textLength - keep);
    cutLength = std::snprintf(cut, sizeof cut, kCutFormat,
                              static_cast<int>(std::min<long long>(missing, INT_MAX)));
    textLength = keep;
  }
  char* end = message + textLength;
  std::memcpy(end, cut, static_cast<size_t>(cutLength));
  end += cutLength;
  std::memcpy(end, tail, static_cast<size_t>(tailLength));
  end += tailLength;
  *end = '\0';
}

int writeConnectionClosed(char* message) {
  writeError(message, Outcome::ConnectionClosed);
  return CAMERA_ERR_NOT_READY;
}

void appendNote(char* message, Note note) {
  if (message == nullptr) return;
  size_t room = 0;
  char* end = endOfText(message, &room);
  std::snprintf(end, room, "%s", textOf(note));
}

}  // namespace camera
