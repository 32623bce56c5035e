// The shared library as a host links it: a C translation unit that includes only the public
// header runs a whole session against the simulated camera.
#include <gtest/gtest.h>

#include "c_session.h"
#include "camsim.h"

TEST(SharedLibrary, CHostRunsAWholeSession) {
  camsim::Scenario scenario;
  scenario.login = "operator";
  scenario.password = "c-host-pw";
  camsim::Server camera(camsim::loopbackAddressFor("SharedLibrary.CHostRunsAWholeSession"),
                        scenario);
  char report[8192] = {};
  EXPECT_EQ(run_c_session(camera.address().c_str(), "operator", "c-host-pw", report, sizeof report),
            0)
      << report;
}
