#include "control/wait_outcomes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_control.h"

namespace {

using camera::WaitFamily;

const camera::WaitTexts kTexts = {"ABANDONED", "TIMEOUT", "FAILED", "OTHER"};

struct OutcomeCase {
  const char* name;
  WaitFamily family;
  int waitResult;
  int expectedCode;
  const char* expectedMessage;
};

class WaitOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(WaitOutcome, MapsToCodeAndText) {
  const OutcomeCase& c = GetParam();
  char message[camera::kMessageSize] = {};
  EXPECT_EQ(camera::reportWaitFailure(message, c.family, c.waitResult, 4, 1234, kTexts),
            c.expectedCode);
  EXPECT_STREQ(message, c.expectedMessage);
}

constexpr WaitFamily kEvent = WaitFamily::Event, kMutex = WaitFamily::Mutex;

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, WaitOutcome,
    testing::ValuesIn(std::vector<OutcomeCase>{
        // name, family, what the wait returned, code, message
        {"EventAbandonedFirst", kEvent, 128, CAMERA_ERR_WAIT_ABORT, "Error -201: ABANDONED\n"},
        {"EventAbandonedLast", kEvent, 131, CAMERA_ERR_WAIT_ABORT, "Error -201: ABANDONED\n"},
        {"EventTimeout", kEvent, 258, CAMERA_ERR_TIMEOUT, "Error -202: TIMEOUT\n"},
        {"EventFailed", kEvent, -1, CAMERA_ERR_WAIT_FAILED,
         "Error -203: FAILED\nSystem Error Code: 1234\n"},
        {"EventOther132", kEvent, 132, CAMERA_ERR_WAIT_UNKNOWN,
         "Error -204: OTHER\nwaitfunction returned: 132\n"},
        {"EventOther999", kEvent, 999, CAMERA_ERR_WAIT_UNKNOWN,
         "Error -204: OTHER\nwaitfunction returned: 999\n"},
        {"MutexAbandoned", kMutex, 128, CAMERA_ERR_MUTEX_ABANDONED, "Error -221: ABANDONED\n"},
        {"MutexTimeout", kMutex, 258, CAMERA_ERR_MUTEX_TIMEOUT, "Error -222: TIMEOUT\n"},
        {"MutexFailed", kMutex, -1, CAMERA_ERR_MUTEX_FAILED,
         "Error -223: FAILED\nSystem Error Code: 1234\n"},
        {"MutexOtherNegative", kMutex, -7, CAMERA_ERR_MUTEX_UNKNOWN,
         "Error -224: OTHER\nwaitfunction returned: -7\n"}}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST(WaitOutcome, FailureCanUseThePlainFormat) {
  camera::WaitTexts texts = kTexts;
  texts.failedDetail = camera::Detail::None;
  char message[camera::kMessageSize] = {};
  EXPECT_EQ(camera::reportWaitFailure(message, WaitFamily::Mutex, -1, 1, 5, texts),
            CAMERA_ERR_MUTEX_FAILED);
  EXPECT_STREQ(message, "Error -223: FAILED\n");
}

TEST(WaitOutcome, ClassifiesByCount) {
  int index = -1;
  EXPECT_EQ(camera::classifyWait(5, 6, &index), camera::WaitKind::Signalled);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(camera::classifyWait(6, 6), camera::WaitKind::Other);
  EXPECT_EQ(camera::classifyWait(133, 6, &index), camera::WaitKind::Abandoned);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(camera::classifyWait(134, 6), camera::WaitKind::Other);
}

TEST(WorkerEnd, ReportsExitCodeOrReadFailure) {
  char message[camera::kMessageSize] = {};
  camera::reportWorkerEnd(message, CAMERA_ERR_THREAD_CON_CLOSED, true, -301, 0, "READ", "NOT READ");
  EXPECT_STREQ(message, "Error -301: READ\nThread return code: -301\n");
  camera::reportWorkerEnd(message, CAMERA_ERR_THREAD_RETURNED, false, 0, 6, "READ", "NOT READ");
  EXPECT_STREQ(message, "Error -303: NOT READ\nThread Exit Code retrieve Error: 6\n");
}

}  // namespace
