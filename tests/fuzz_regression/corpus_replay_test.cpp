// Every committed seed and every kept crash input of the two fuzz targets, run through the
// fuzzers' own harness: a regression of a fixed finding fails here in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "telnet_harness.h"

namespace {

namespace fs = std::filesystem;
using Harness = std::string (*)(const uint8_t*, size_t);

std::vector<fs::path> inputsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !name.empty() && name[0] != '.') files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Target {
  const char* name;
  Harness harness;
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

class CorpusReplay : public testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EverySeedAndKeptCrashHoldsTheInvariants) {
  const fs::path root(FUZZ_INPUT_DIR);
  const std::vector<fs::path> seeds = inputsIn(root / "corpus" / GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "no seed corpus in " << (root / "corpus" / GetParam().name);
  std::vector<fs::path> inputs = seeds;
  const std::vector<fs::path> crashes = inputsIn(root / "regressions" / GetParam().name);
  inputs.insert(inputs.end(), crashes.begin(), crashes.end());
  for (const fs::path& file : inputs) {
    const std::vector<uint8_t> data = readAll(file);
    EXPECT_EQ(GetParam().harness(data.data(), data.size()), "") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CorpusReplay,
    testing::Values(Target{.name = "telnet_stream", .harness = fuzzharness::runTelnetStream},
                    Target{.name = "recognition", .harness = fuzzharness::runRecognition}),
    [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
