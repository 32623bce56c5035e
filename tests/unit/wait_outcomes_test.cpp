#include "control/wait_outcomes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using camera::WaitFamily;

const camera::WaitTexts kTexts = {"ABANDONED", "TIMEOUT", "FAILED", "OTHER"};

struct OutcomeCase {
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

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, WaitOutcome,
    testing::Values(
        OutcomeCase{WaitFamily::Event, 128, -201, "Error -201: ABANDONED\n"},
        OutcomeCase{WaitFamily::Event, 131, -201, "Error -201: ABANDONED\n"},
        OutcomeCase{WaitFamily::Event, 258, -202, "Error -202: TIMEOUT\n"},
        OutcomeCase{WaitFamily::Event, -1, -203, "Error -203: FAILED\nSystem Error Code: 1234\n"},
        OutcomeCase{WaitFamily::Event, 132, -204, "Error -204: OTHER\nwaitfunction returned: 132\n"},
        OutcomeCase{WaitFamily::Event, 999, -204, "Error -204: OTHER\nwaitfunction returned: 999\n"},
        OutcomeCase{WaitFamily::Mutex, 128, -221, "Error -221: ABANDONED\n"},
        OutcomeCase{WaitFamily::Mutex, 258, -222, "Error -222: TIMEOUT\n"},
        OutcomeCase{WaitFamily::Mutex, -1, -223, "Error -223: FAILED\nSystem Error Code: 1234\n"},
        OutcomeCase{WaitFamily::Mutex, -7, -224, "Error -224: OTHER\nwaitfunction returned: -7\n"}));

TEST(WaitOutcome, FailureCanUseThePlainFormat) {
  camera::WaitTexts texts = kTexts;
  texts.failedDetail = camera::Detail::None;
  char message[camera::kMessageSize] = {};
  EXPECT_EQ(camera::reportWaitFailure(message, WaitFamily::Mutex, -1, 1, 5, texts), -223);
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
  camera::reportWorkerEnd(message, -301, true, -301, 0, "READ", "NOT READ");
  EXPECT_STREQ(message, "Error -301: READ\nThread return code: -301\n");
  camera::reportWorkerEnd(message, -303, false, 0, 6, "READ", "NOT READ");
  EXPECT_STREQ(message, "Error -303: NOT READ\nThread Exit Code retrieve Error: 6\n");
}

}  // namespace
