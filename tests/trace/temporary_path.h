// A name of this run's own in the temporary folder, for the tests that trace to a file or a
// FIFO: other checkouts run the same tests at once, each in a network namespace of its own
// (the same camera address) but sharing the temporary folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

inline std::filesystem::path temporaryPath(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         (name + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}
