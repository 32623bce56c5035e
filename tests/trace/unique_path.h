// A name of this run's own in the temporary folder, for the trace tests' files: other
// checkouts may run the same tests at once, and a name made of the test's name or its camera's
// address alone would be the same in each (a private network namespace does not part their
// temporary folders).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

inline std::filesystem::path uniquePath(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         (name + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}
