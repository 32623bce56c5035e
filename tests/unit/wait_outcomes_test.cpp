#include "control/wait_outcomes.h"

#include <gtest/gtest.h>

#include <string>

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

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, WaitOutcome,
    testing::Values(
        OutcomeCase{.name = "EventAbandonedFirst",
                    .family = WaitFamily::Event,
                    .waitResult = 128,
                    .expectedCode = -201,
                    .expectedMessage = "Error -201: ABANDONED\n"},
        OutcomeCase{.name = "EventAbandonedLast",
                    .family = WaitFamily::Event,
                    .waitResult = 131,
                    .expectedCode = -201,
                    .expectedMessage = "Error -201: ABANDONED\n"},
        OutcomeCase{.name = "EventTimeout",
                    .family = WaitFamily::Event,
                    .waitResult = 258,
                    .expectedCode = -202,
                    .expectedMessage = "Error -202: TIMEOUT\n"},
        OutcomeCase{.name = "EventFailed",
                    .family = WaitFamily::Event,
                    .waitResult = -1,
                    .expectedCode = -203,
                    .expectedMessage = "Error -203: FAILED\nSystem Error Code: 1234\n"},
        OutcomeCase{.name = "EventOther132",
                    .family = WaitFamily::Event,
                    .waitResult = 132,
                    .expectedCode = -204,
                    .expectedMessage = "Error -204: OTHER\nwaitfunction returned: 132\n"},
        OutcomeCase{.name = "EventOther999",
                    .family = WaitFamily::Event,
                    .waitResult = 999,
                    .expectedCode = -204,
                    .expectedMessage = "Error -204: OTHER\nwaitfunction returned: 999\n"},
        OutcomeCase{.name = "MutexAbandoned",
                    .family = WaitFamily::Mutex,
                    .waitResult = 128,
                    .expectedCode = -221,
                    .expectedMessage = "Error -221: ABANDONED\n"},
        OutcomeCase{.name = "MutexTimeout",
                    .family = WaitFamily::Mutex,
                    .waitResult = 258,
                    .expectedCode = -222,
                    .expectedMessage = "Error -222: TIMEOUT\n"},
        OutcomeCase{.name = "MutexFailed",
                    .family = WaitFamily::Mutex,
                    .waitResult = -1,
                    .expectedCode = -223,
                    .expectedMessage = "Error -223: FAILED\nSystem Error Code: 1234\n"},
        OutcomeCase{.name = "MutexOtherNegative",
                    .family = WaitFamily::Mutex,
                    .waitResult = -7,
                    .expectedCode = -224,
                    .expectedMessage = "Error -224: OTHER\nwaitfunction returned: -7\n"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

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
