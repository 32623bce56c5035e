#include "control/messages.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace camera {
namespace {

const char* formatFor(Detail detail) {
  switch (detail) {
    case Detail::None: return "Error %d: %s\n";
    case Detail::Port: return "Error %d: %s\nPlease use port %d\n";
    case Detail::MaxLength: return "Error %d: %s\nHas to be a string shorter than %d\n";
    case Detail::TimeoutMin:
      return "Error %d: %s\nORVEL_ERROR_ARG_INVALID; Please set a positive integer [millisecond] "
             "great or equal to %d.\n";
    case Detail::TimeoutMinOrInfinite:
      return "Error %d: %s\nORVEL_ERROR_ARG_INVALID; Please set a positive integer [millisecond] "
             "great or equal to %d or use winbase.h defined constant \"INFINITE\".\n";
    case Detail::WsaStartup:
      return "Error %d: %s\nORVEL_ERROR_WSA_ERROR; Winsock dll failure, WSAStartup returned:%d\n";
    case Detail::LastError: return "Error %d: %s\nGetLastError: %d\n";
    case Detail::ExitCodeRetrieve: return "Error %d: %s\nThread Exit Code retrieve Error: %d\n";
    case Detail::ThreadReturnCode: return "Error %d: %s\nThread return code: %d\n";
    case Detail::SystemErrorCode: return "Error %d: %s\nSystem Error Code: %d\n";
    case Detail::WaitReturned: return "Error %d: %s\nwaitfunction returned: %d\n";
  }
  return "Error %d: %s\n";
}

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
void writeError(char* message, int code, const char* text, Detail detail, int argument) {
  if (message == nullptr) return;
  const char* format = formatFor(detail);
  if (detail == Detail::None) {
    std::snprintf(message, kMessageSize, format, code, text);
  } else {
    std::snprintf(message, kMessageSize, format, code, text, argument);
  }
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

int writeError(char* message, Outcome outcome, Detail detail, int argument) {
  const OutcomeRow& row = rowOf(outcome);
  writeError(message, row.code, row.text, detail, argument);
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
