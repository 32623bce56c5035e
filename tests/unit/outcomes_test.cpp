#include "control/outcomes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "control/messages.h"

namespace {

using camera::kOutcomes;
using camera::Outcome;

// The class names of the public header's codes, read from its table.
std::map<int, std::string> classNames() {
  std::map<int, std::string> names;
#define CLASS_ROW(code, name) names.emplace(code, name);
  CAMERA_RESULT_CODES(CLASS_ROW)
#undef CLASS_ROW
  return names;
}

// The outcomes whose text does not begin with their own code's class name, and the code whose
// class it begins with instead (CAMERA_OK: none). Every other text begins with its own.
const std::map<Outcome, int> kOtherClass = {
    {Outcome::InvalidTimeout, CAMERA_OK},
    {Outcome::NetworkDidNotStart, CAMERA_OK},
    {Outcome::TransmitterReturned, CAMERA_OK},
    {Outcome::MutexTimeoutAsEventTimeout, CAMERA_ERR_TIMEOUT},
};

std::string label(std::size_t row) {
  return "row " + std::to_string(row) + ": " + kOutcomes[row].text;
}

TEST(Outcomes, EveryOutcomeHasOneRowInItsPlace) {
  ASSERT_EQ(std::size(kOutcomes), camera::kOutcomeCount);
  std::map<Outcome, int> rows;
  for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kOutcomes[i].outcome), i) << label(i);
    ++rows[kOutcomes[i].outcome];
  }
  for (const auto& [outcome, count] : rows) {
    EXPECT_EQ(count, 1) << "outcome " << static_cast<int>(outcome);
  }
}

TEST(Outcomes, TextBeginsWithTheClassNameOfItsCode) {
  const std::map<int, std::string> names = classNames();
  for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
    const camera::OutcomeRow& row = kOutcomes[i];
    ASSERT_TRUE(names.count(row.code) == 1 && row.code != CAMERA_OK) << label(i);
    const auto other = kOtherClass.find(row.outcome);
    const int classCode = other != kOtherClass.end() ? other->second : row.code;
    const std::string text = row.text;
    if (classCode == CAMERA_OK) {
      EXPECT_NE(text.rfind("ORVEL_", 0), 0U) << label(i);
    } else {
      EXPECT_EQ(text.rfind(names.at(classCode) + ";", 0), 0U) << label(i);
    }
  }
}

TEST(Outcomes, NoTwoOutcomesWriteTheSameMessage) {
  std::set<std::pair<int, std::string>> messages;
  for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
    EXPECT_TRUE(messages.emplace(kOutcomes[i].code, kOutcomes[i].text).second) << label(i);
  }
}

TEST(Outcomes, WriteErrorShowsTheRowsCodeAndTextAndReturnsTheCode) {
  for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
    char message[camera::kMessageSize];
    const int code = camera::writeError(message, kOutcomes[i].outcome);
    EXPECT_EQ(code, kOutcomes[i].code) << label(i);
    EXPECT_EQ(std::string(message),
              "Error " + std::to_string(kOutcomes[i].code) + ": " + kOutcomes[i].text + "\n")
        << label(i);
  }
}

}  // namespace
