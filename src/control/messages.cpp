#include "control/messages.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace camera {
namespace {

// The conversion that renders an argument of this type: 'd' an int, 's' a string.
template <typename Argument>
constexpr char conversionOf() {
  static_assert(std::is_same_v<Argument, int> || std::is_same_v<Argument, const char*>,
                "a notice shows ints and strings only");
  return std::is_same_v<Argument, int> ? 'd' : 's';
}
template <typename... Arguments>
inline constexpr char kConversions[] = {conversionOf<Arguments>()..., '\0'};

// Space left after the NUL-terminated text in the buffer.
char* endOfText(char* message, size_t* room) {
  const size_t used = strnlen(message, kMessageSize - 1);
  *room = kMessageSize - used;
  return message + used;
}

// The formats are the catalogue's, checked against their arguments when they compile.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
// Renders the notice into `room` bytes at `out`; returns what snprintf returns. Its format must
// take exactly the arguments passed, or this does not compile.
template <Notice kNotice, typename... Arguments>
int renderNotice(char* out, size_t room, Arguments... arguments) {
  static_assert(outcome_rules::conversionsAre(textOf(kNotice), kConversions<Arguments...>),
                "the notice's conversions are not the arguments it is rendered with");
  if constexpr (sizeof...(Arguments) == 0) {
    return std::snprintf(out, room, "%s", textOf(kNotice));
  } else {
    return std::snprintf(out, room, textOf(kNotice), arguments...);
  }
}

}  // namespace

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
    tailLength += renderNotice<Notice::WarningLimit>(tail + tailLength,
                                                     sizeof tail - static_cast<size_t>(tailLength));
  }
  if (notices.quitCommand != nullptr) {
    tailLength += renderNotice<Notice::QuitAtCommand>(
        tail + tailLength, sizeof tail - static_cast<size_t>(tailLength), notices.quitCommand);
  }
  const int capacity = kMessageSize - 1;
  int textLength = static_cast<int>(strnlen(message, kMessageSize - 1));
  char cut[128] = {};
  int cutLength = 0;
  if (notices.bytesNotStored > 0 || textLength + tailLength > capacity) {
    // Room for the cut notice with the longest count it can show.
    const int reserved = renderNotice<Notice::ResponseCut>(nullptr, 0, INT_MAX);
    const int keep = std::min(textLength, capacity - tailLength - reserved);
    const long long missing = static_cast<long long>(notices.bytesNotStored) + (textLength - keep);
    cutLength = renderNotice<Notice::ResponseCut>(
        cut, sizeof cut, static_cast<int>(std::min<long long>(missing, INT_MAX)));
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
