#include "control/ipv4_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddressCase {
  const char* text;
  bool valid;
  unsigned char bytes[4];
};

class Ipv4Text : public testing::TestWithParam<AddressCase> {};

// The text itself names its row: dots become '_', blanks "Blank", a sign "Minus".
std::string textName(const testing::TestParamInfo<AddressCase>& info) {
  std::string name;
  for (const char c : std::string(info.param.text)) {
    if (c == '.')
      name += '_';
    else if (c == ' ')
      name += "Blank";
    else if (c == '-')
      name += "Minus";
    else
      name += c;
  }
  return name.empty() ? "Empty" : name;
}

TEST_P(Ipv4Text, Parses) {
  const AddressCase& c = GetParam();
  const uint32_t address = camera::parseIpv4(c.text);
  if (!c.valid) {
    EXPECT_EQ(address, camera::kInvalidAddress) << c.text;
    return;
  }
  ASSERT_NE(address, camera::kInvalidAddress) << c.text;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << c.text << " byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ipv4Text,
    testing::Values(AddressCase{.text = "127.0.0.1", .valid = true, .bytes = {127, 0, 0, 1}},
                    AddressCase{.text = "192.168.1.20", .valid = true, .bytes = {192, 168, 1, 20}},
                    AddressCase{.text = "0.0.0.0", .valid = true, .bytes = {0, 0, 0, 0}},
                    AddressCase{.text = "10.0.0.1  ", .valid = true, .bytes = {10, 0, 0, 1}},
                    AddressCase{.text = "255.255.255.255", .valid = false, .bytes = {}},
                    AddressCase{.text = "", .valid = false, .bytes = {}},
                    AddressCase{.text = "1.2.3", .valid = false, .bytes = {}},
                    AddressCase{.text = "256.1.1.1", .valid = false, .bytes = {}},
                    AddressCase{.text = "1.2.3.4.5", .valid = false, .bytes = {}},
                    AddressCase{.text = " 1.2.3.4", .valid = false, .bytes = {}},
                    AddressCase{.text = "1.2.3.4x", .valid = false, .bytes = {}},
                    AddressCase{.text = "1.2.3.4 x", .valid = false, .bytes = {}},
                    AddressCase{.text = "01.2.3.4", .valid = false, .bytes = {}},
                    AddressCase{.text = "1..3.4", .valid = false, .bytes = {}},
                    AddressCase{.text = "1.2.3.", .valid = false, .bytes = {}},
                    AddressCase{.text = "0x7f.0.0.1", .valid = false, .bytes = {}},
                    AddressCase{.text = "1234.1.1.1", .valid = false, .bytes = {}},
                    AddressCase{.text = "-1.2.3.4", .valid = false, .bytes = {}}),
    textName);

TEST(Ipv4Text, NullIsInvalid) { EXPECT_EQ(camera::parseIpv4(nullptr), camera::kInvalidAddress); }

}  // namespace
