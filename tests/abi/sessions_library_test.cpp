// camera_sessions as a host links it: a C translation unit that includes only its public
// header runs two sessions side by side against two simulated cameras.
#include <gtest/gtest.h>

#include "c_sessions.h"
#include "camsim.h"

TEST(SessionsLibrary, CHostRunsTwoSessionsSideBySide) {
  camsim::Scenario scenario;
  scenario.login = "operator";
  scenario.password = "c-host-pw";
  camsim::Server first(camsim::loopbackAddressFor("SessionsLibrary.CHostRunsTwoSessions.0"),
                       scenario);
  camsim::Server second(camsim::loopbackAddressFor("SessionsLibrary.CHostRunsTwoSessions.1"),
                        scenario);
  char report[8192] = {};
  EXPECT_EQ(run_c_sessions(first.address().c_str(), second.address().c_str(), "operator",
                           "c-host-pw", report, sizeof report),
            0)
      << report;
  // Each camera saw its own session: the second was destroyed while connected, politely.
  const std::vector<std::string> endLines = {"bye", "exit", ""};
  for (camsim::Server* camera : {&first, &second}) {
    ASSERT_TRUE(camera->waitForClose(0, std::chrono::seconds(5)));
    const std::vector<std::string> lines = camera->lines(0);
    ASSERT_EQ(lines.size(), camera == &first ? 7U : 8U);
    EXPECT_EQ(lines[3], camera == &first ? "err 12" : "warn 5");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), endLines);
  }
}
