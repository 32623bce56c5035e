#include "control/ipv4_text.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
  const char* text;
  bool valid;
  unsigned char bytes[4];
};

class Ipv4Text : public testing::TestWithParam<AddressCase> {};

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
    testing::Values(AddressCase{"127.0.0.1", true, {127, 0, 0, 1}},
                    AddressCase{"192.168.1.20", true, {192, 168, 1, 20}},
                    AddressCase{"0.0.0.0", true, {0, 0, 0, 0}},
                    AddressCase{"10.0.0.1  ", true, {10, 0, 0, 1}},
                    AddressCase{"255.255.255.255", false, {}}, AddressCase{"", false, {}},
                    AddressCase{"1.2.3", false, {}}, AddressCase{"256.1.1.1", false, {}},
                    AddressCase{"1.2.3.4.5", false, {}}, AddressCase{" 1.2.3.4", false, {}},
                    AddressCase{"1.2.3.4x", false, {}}, AddressCase{"1.2.3.4 x", false, {}},
                    AddressCase{"01.2.3.4", false, {}}, AddressCase{"1..3.4", false, {}},
                    AddressCase{"1.2.3.", false, {}}, AddressCase{"0x7f.0.0.1", false, {}},
                    AddressCase{"1234.1.1.1", false, {}}, AddressCase{"-1.2.3.4", false, {}}));

TEST(Ipv4Text, NullIsInvalid) { EXPECT_EQ(camera::parseIpv4(nullptr), camera::kInvalidAddress); }

}  // namespace
