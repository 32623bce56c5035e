#include "telnet/due_time_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <vector>

#include "platform/platform.h"

namespace {

using std::chrono::microseconds;

struct LeadCase {
  const char* name;
  std::vector<int> lateUs;  // the timed waits' lateness, in order
  int leadUs;               // the lead after them
};

class WakeLeadTable : public testing::TestWithParam<LeadCase> {};

// The lead is the smallest lateness of the latest samples, within 0 and the largest spin.
TEST_P(WakeLeadTable, IsTheSmallestRecentLateness) {
  telnet::WakeLead lead;
  for (const int late : GetParam().lateUs) lead.observe(microseconds(late));
  EXPECT_EQ(lead.lead(), microseconds(GetParam().leadUs));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WakeLeadTable,
    testing::Values(LeadCase{"NoneYet", {}, 0}, LeadCase{"One", {150}, 150},
                    LeadCase{"SmallestOfSeveral", {150, 90, 170}, 90},
                    LeadCase{"NegativeIsZero", {150, -20}, 0},
                    LeadCase{"CappedAtTheLargestSpin", {5000, 900}, 200},
                    // The 90 is forgotten after eight later samples.
                    LeadCase{
                        "OldSamplesForgotten", {90, 150, 160, 170, 180, 150, 160, 170, 155}, 150},
                    LeadCase{"StillRemembered", {90, 150, 160, 170, 180, 150, 160, 170}, 90}),
    [](const testing::TestParamInfo<LeadCase>& info) { return info.param.name; });

class DueTimeWait : public testing::Test {
 protected:
  void SetUp() override {
    event_ = platform::createEvent();
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override { platform::closeHandle(event_); }
  platform::Handle event_ = nullptr;
};

// However large the lead, the wait never ends before the due time: the line it holds back
// must not reach the camera early.
TEST_F(DueTimeWait, NeverEndsBeforeTheDueTime) {
  for (const int learnedUs : {0, 50, 200, 5000}) {
    telnet::WakeLead lead;
    lead.observe(microseconds(learnedUs));
    for (int i = 0; i < 5; ++i) {
      const telnet::Clock::time_point due = telnet::Clock::now() + std::chrono::milliseconds(3);
      EXPECT_EQ(telnet::waitUntilDue(event_, due, lead), platform::kWaitTimeout) << learnedUs;
      EXPECT_GE(telnet::Clock::now(), due) << learnedUs;
    }
  }
}

// A signal ends the wait before its due time, and is told apart from the time-out; a due
// time already past is a time-out at once.
TEST_F(DueTimeWait, SignalEndsItAndAPastDueTimeIsATimeOut) {
  telnet::WakeLead lead;
  ASSERT_TRUE(platform::setEvent(event_));
  EXPECT_EQ(telnet::waitUntilDue(event_, telnet::Clock::now() + std::chrono::hours(1), lead),
            platform::kWaitObject0);
  EXPECT_EQ(telnet::waitUntilDue(event_, telnet::Clock::now() - std::chrono::seconds(1), lead),
            platform::kWaitTimeout);
  EXPECT_EQ(lead.lead(), microseconds(0)) << "a wait that was not timed teaches nothing";
}

}  // namespace
