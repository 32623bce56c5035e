#include "control/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera_control.h"

namespace {

using camera::Detail;
using camera::kMessageSize;

struct MessageCase {
  const char* name;  // the detail line it checks
  int code;
  const char* text;
  Detail detail;
  int argument;
  const char* expected;
};

class MessageFormat : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageFormat, RendersExactBytes) {
  const MessageCase& c = GetParam();
  char buffer[kMessageSize];
  std::memset(buffer, 'x', sizeof buffer);
  camera::writeError(buffer, c.code, c.text, c.detail, c.argument);
  EXPECT_STREQ(buffer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, MessageFormat,
    testing::ValuesIn(std::vector<MessageCase>{
        // name, code, text, detail line and its argument, the whole message
        {"None", CAMERA_ERR_ILLEGAL_CALL, "ORVEL_ERROR_ILLEGAL_CALL; x.", Detail::None, 0,
         "Error -102: ORVEL_ERROR_ILLEGAL_CALL; x.\n"},
        {"Port", CAMERA_ERR_ARG_INVALID, "ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.",
         Detail::Port, 23,
         "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\nPlease use port 23\n"},
        {"MaxLength", CAMERA_ERR_ARG_INVALID, "ORVEL_ERROR_ARG_INVALID; Invalid Login Entry.",
         Detail::MaxLength, 30,
         "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Login Entry.\nHas to be a string shorter "
         "than 30\n"},
        {"TimeoutMin", CAMERA_ERR_ARG_INVALID, "Invalid timeout value.", Detail::TimeoutMin, 2000,
         "Error -3: Invalid timeout value.\nORVEL_ERROR_ARG_INVALID; Please set a positive "
         "integer [millisecond] great or equal to 2000.\n"},
        {"TimeoutMinOrInfinite", CAMERA_ERR_ARG_INVALID, "Invalid timeout value.",
         Detail::TimeoutMinOrInfinite, 2000,
         "Error -3: Invalid timeout value.\nORVEL_ERROR_ARG_INVALID; Please set a positive "
         "integer [millisecond] great or equal to 2000 or use winbase.h defined constant "
         "\"INFINITE\".\n"},
        {"WsaStartup", CAMERA_ERR_WSA, "WSAStartup failure", Detail::WsaStartup, 10091,
         "Error -5: WSAStartup failure\nORVEL_ERROR_WSA_ERROR; Winsock dll failure, WSAStartup "
         "returned:10091\n"},
        {"LastError", CAMERA_ERR_EVENT_CREATE,
         "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure.", Detail::LastError, 8,
         "Error -210: ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure.\nGetLastError: 8\n"},
        {"ExitCodeRetrieve", CAMERA_ERR_THREAD_RETURNED, "t", Detail::ExitCodeRetrieve, 6,
         "Error -303: t\nThread Exit Code retrieve Error: 6\n"},
        {"ThreadReturnCode", CAMERA_ERR_THREAD_CON_CLOSED, "t", Detail::ThreadReturnCode, -301,
         "Error -301: t\nThread return code: -301\n"},
        {"SystemErrorCode", CAMERA_ERR_WAIT_FAILED, "t", Detail::SystemErrorCode, 87,
         "Error -203: t\nSystem Error Code: 87\n"},
        {"WaitReturned", CAMERA_ERR_WAIT_UNKNOWN, "t", Detail::WaitReturned, 77,
         "Error -204: t\nwaitfunction returned: 77\n"}}),
    [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// The detail line goes into the room the first line leaves: the message is cut where the
// whole of it would be, and nothing is written past the buffer, also when the first line
// alone is cut.
TEST(Messages, DetailLineAfterALongTextIsCutWithinTheBuffer) {
  const std::string detail = "Please use port 23\n";
  const long long capacity = kMessageSize - 1;
  const long long detailLength = static_cast<long long>(detail.size());
  // What the first line leaves of the capacity; negative: the first line is cut.
  for (const long long left :
       {-5LL, -1LL, 0LL, 1LL, 5LL, detailLength - 1, detailLength, detailLength + 3}) {
    const std::string frame = "Error -3: ";
    const std::string text(static_cast<size_t>(capacity - left) - frame.size() - 1, 't');
    char buffer[kMessageSize + 8];
    std::memset(buffer, 'z', sizeof buffer);
    camera::writeError(buffer, CAMERA_ERR_ARG_INVALID, text.c_str(), Detail::Port, 23);
    const std::string whole = frame + text + "\n" + detail;
    EXPECT_EQ(std::string(buffer), whole.substr(0, static_cast<size_t>(capacity))) << left;
    for (size_t i = kMessageSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'z') << left;
  }
}

constexpr const char* kWarningNotice =
    "Info: User Attention Required: camera warning message count limit reached, please make sure "
    "the warning message is understood.Use command reset_warn to reset warning count or re-run "
    "your application will reset the warning count.\n";
constexpr const char* kQuitNotice =
    "Info: Camera firmware quitted at command: bye \nCamera control dll will clean up sys "
    "resouces, please reconnect to the camera when it is up.\n";

camera::Notices bothNotices() {
  camera::Notices notices;
  notices.warningLimit = true;
  notices.quitCommand = "bye";
  return notices;
}

TEST(Messages, NullBufferIsLeftAlone) {
  camera::writeError(nullptr, CAMERA_ERR_ARG_INVALID, "text");
  camera::appendNotices(nullptr, bothNotices());
  SUCCEED();
}

TEST(Messages, LongTextIsCutAndTerminatedWithinTheBuffer) {
  const std::string text(kMessageSize * 2, 'a');
  char buffer[kMessageSize + 16];
  std::memset(buffer, 'z', sizeof buffer);
  camera::writeError(buffer, CAMERA_ERR_GENERIC, text.c_str());
  EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(kMessageSize - 1));
  for (size_t i = kMessageSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'z') << i;
}

TEST(Messages, NoticesAreAppendedAfterTheText) {
  char buffer[kMessageSize] = "response\r\nOK>";
  camera::appendNotices(buffer, bothNotices());
  EXPECT_EQ(std::string(buffer), std::string("response\r\nOK>") + kWarningNotice + kQuitNotice);
}

// Notices are never cut: the response makes room, and a notice says how much it lost.
TEST(Messages, NoticesIntoAFullBufferShortenTheText) {
  struct Case {
    size_t textLength;
    int notStored;
    bool warning;
    bool quit;
    std::string cutNotice;  // expected, empty when the text is whole
  };
  const std::string tail = std::string(kWarningNotice) + kQuitNotice;
  const size_t capacity = kMessageSize - 1;
  const std::vector<Case> cases = {
      {.textLength = 100, .notStored = 0, .warning = true, .quit = true, .cutNotice = ""},
      {.textLength = capacity - tail.size(),
       .notStored = 0,
       .warning = true,
       .quit = true,
       .cutNotice = ""},
      {.textLength = capacity - 10,
       .notStored = 0,
       .warning = false,
       .quit = true,
       .cutNotice = "x"},
      {.textLength = capacity, .notStored = 0, .warning = true, .quit = true, .cutNotice = "x"},
      {.textLength = capacity,
       .notStored = 4000,
       .warning = false,
       .quit = false,
       .cutNotice = "x"},
      {.textLength = 500, .notStored = 20, .warning = false, .quit = false, .cutNotice = "x"},
  };
  for (const Case& c : cases) {
    char buffer[kMessageSize + 8];
    std::memset(buffer, 'r', c.textLength);
    buffer[c.textLength] = '\0';
    std::memset(buffer + kMessageSize, 'z', 8);
    camera::Notices notices;
    notices.bytesNotStored = c.notStored;
    notices.warningLimit = c.warning;
    notices.quitCommand = c.quit ? "bye" : nullptr;
    camera::appendNotices(buffer, notices);
    const std::string text(buffer);
    const std::string expectedTail =
        std::string(c.warning ? kWarningNotice : "") + (c.quit ? kQuitNotice : "");
    ASSERT_LE(text.size(), capacity);
    for (size_t i = kMessageSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'z');
    ASSERT_GE(text.size(), expectedTail.size());
    EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail) << c.textLength;
    const size_t kept = text.find_first_not_of('r');
    if (c.cutNotice.empty()) {
      EXPECT_EQ(kept, c.textLength);
      continue;
    }
    const int missing = c.notStored + static_cast<int>(c.textLength - kept);
    EXPECT_EQ(text.substr(kept, text.size() - kept - expectedTail.size()),
              "Info: Response longer than the message buffer; " + std::to_string(missing) +
                  " bytes of it are not shown.\n")
        << c.textLength;
  }
}

TEST(Messages, NoticeIntoABufferWithNoTerminatorStaysInside) {
  char buffer[kMessageSize + 8];
  std::memset(buffer, 'r', sizeof buffer);
  camera::Notices notices;
  notices.warningLimit = true;
  camera::appendNotices(buffer, notices);
  EXPECT_LT(strnlen(buffer, kMessageSize), static_cast<size_t>(kMessageSize));
  EXPECT_EQ(buffer[kMessageSize], 'r');
  EXPECT_NE(std::string(buffer).find(kWarningNotice), std::string::npos);
}

}  // namespace
