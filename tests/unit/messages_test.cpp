#include "control/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using camera::Detail;
using camera::kMessageSize;

struct MessageCase {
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
    testing::Values(
        MessageCase{-102, "ORVEL_ERROR_ILLEGAL_CALL; x.", Detail::None, 0,
                    "Error -102: ORVEL_ERROR_ILLEGAL_CALL; x.\n"},
        MessageCase{-3, "ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.", Detail::Port, 23,
                    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\nPlease use "
                    "port 23\n"},
        MessageCase{-3, "ORVEL_ERROR_ARG_INVALID; Invalid Login Entry.", Detail::MaxLength, 30,
                    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Login Entry.\nHas to be a string "
                    "shorter than 30\n"},
        MessageCase{-3, "Invalid timeout value.", Detail::TimeoutMin, 2000,
                    "Error -3: Invalid timeout value.\nORVEL_ERROR_ARG_INVALID; Please set a "
                    "positive integer [millisecond] great or equal to 2000.\n"},
        MessageCase{-3, "Invalid timeout value.", Detail::TimeoutMinOrInfinite, 2000,
                    "Error -3: Invalid timeout value.\nORVEL_ERROR_ARG_INVALID; Please set a "
                    "positive integer [millisecond] great or equal to 2000 or use winbase.h "
                    "defined constant \"INFINITE\".\n"},
        MessageCase{-5, "WSAStartup failure", Detail::WsaStartup, 10091,
                    "Error -5: WSAStartup failure\nORVEL_ERROR_WSA_ERROR; Winsock dll failure, "
                    "WSAStartup returned:10091\n"},
        MessageCase{-210, "ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure.",
                    Detail::LastError, 8,
                    "Error -210: ORVEL_ERROR_EVENT_CREATE; Sys Event creation failure.\n"
                    "GetLastError: 8\n"},
        MessageCase{-303, "t", Detail::ExitCodeRetrieve, 6,
                    "Error -303: t\nThread Exit Code retrieve Error: 6\n"},
        MessageCase{-301, "t", Detail::ThreadReturnCode, -301,
                    "Error -301: t\nThread return code: -301\n"},
        MessageCase{-203, "t", Detail::SystemErrorCode, 87, "Error -203: t\nSystem Error Code: 87\n"},
        MessageCase{-204, "t", Detail::WaitReturned, 77, "Error -204: t\nwaitfunction returned: 77\n"}));

TEST(Messages, NullBufferIsLeftAlone) {
  camera::writeError(nullptr, -3, "text");
  camera::appendQuitNotice(nullptr, "bye");
  camera::appendWarningLimitNotice(nullptr);
  SUCCEED();
}

TEST(Messages, LongTextIsCutAndTerminatedWithinTheBuffer) {
  const std::string text(kMessageSize * 2, 'a');
  char buffer[kMessageSize + 16];
  std::memset(buffer, 'z', sizeof buffer);
  camera::writeError(buffer, -1, text.c_str());
  EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(kMessageSize - 1));
  for (size_t i = kMessageSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'z') << i;
}

TEST(Messages, NoticesAreAppendedAfterTheText) {
  char buffer[kMessageSize] = "response\r\nOK>";
  camera::appendWarningLimitNotice(buffer);
  camera::appendQuitNotice(buffer, "bye");
  EXPECT_STREQ(buffer,
               "response\r\nOK>"
               "Info: User Attention Required: camera warning message count limit reached, please "
               "make sure the warning message is understood.Use command reset_warn to reset "
               "warning count or re-run your application will reset the warning count.\n"
               "Info: Camera firmware quitted at command: bye \nCamera control dll will clean up "
               "sys resouces, please reconnect to the camera when it is up.\n");
}

TEST(Messages, NoticeIntoAFullBufferIsCutToTheSpaceLeft) {
  char buffer[kMessageSize + 8];
  std::memset(buffer, 'r', kMessageSize - 10);
  buffer[kMessageSize - 10] = '\0';
  std::memset(buffer + kMessageSize, 'z', 8);
  camera::appendQuitNotice(buffer, "bye");
  EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(kMessageSize - 1));
  EXPECT_EQ(std::string(buffer + kMessageSize - 10), "Info: Cam");
  for (size_t i = kMessageSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'z');
}

TEST(Messages, NoticeIntoABufferWithNoTerminatorStaysInside) {
  char buffer[kMessageSize + 8];
  std::memset(buffer, 'r', sizeof buffer);
  camera::appendWarningLimitNotice(buffer);
  EXPECT_EQ(buffer[kMessageSize - 1], '\0');
  EXPECT_EQ(buffer[kMessageSize], 'r');
}

}  // namespace
