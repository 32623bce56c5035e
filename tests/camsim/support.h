// Shared helpers of camsim's self-tests.
#pragma once

#include "camsim.h"
#include "raw_client.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace camsim_test {

// Each test binds its own loopback address, so tests run in parallel.
inline std::string testAddress() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return camsim::loopbackAddressFor(std::string(info->test_suite_name()) + "." + info->name());
}

inline camsim::Scenario baseScenario() {
  camsim::Scenario s;
  s.password = "pw-1234";
  return s;
}

// Texts the camera library reacts to; camsim must only produce them on purpose.
inline const std::vector<std::string>& markers() {
  static const std::vector<std::string> m = {"Error",   "Warning", "warning:", "OK>",
                                             "K>",      "ENG>",    "FACT>",    "~ #",
                                             "SIGTERM", "login:",  "Password:"};
  return m;
}

inline std::string firstMarkerIn(std::string_view text) {
  for (const auto& m : markers()) {
    if (text.find(m) != std::string_view::npos) return m;
  }
  return {};
}

inline void loginToShell(RawClient& c, const camsim::Scenario& s) {
  ASSERT_TRUE(c.waitFor("login: "));
  c.line(s.login);
  ASSERT_TRUE(c.waitFor("Password: "));
  c.line(s.password);
  ASSERT_TRUE(c.waitFor("~ # "));
}

inline void startApp(RawClient& c, const camsim::Scenario& s) {
  ASSERT_NO_FATAL_FAILURE(loginToShell(c, s));
  c.line("app_main");
  ASSERT_TRUE(c.waitFor("OK> "));
}

inline int count(std::string_view text, std::string_view what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string_view::npos;
       pos = text.find(what, pos + what.size()))
    ++n;
  return n;
}

}  // namespace camsim_test
