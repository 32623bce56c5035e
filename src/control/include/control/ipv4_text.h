// Parsing the camera's address text.
#pragma once

#include <cstdint>

namespace camera {

inline constexpr uint32_t kInvalidAddress = 0xFFFFFFFFu;

// Parses a dotted quad "a.b.c.d" (four decimal parts 0-255, no leading zeros, optional
// trailing blanks) into an address in network byte order. Returns kInvalidAddress for
// anything else, and for 255.255.255.255, which has the same value.
uint32_t parseIpv4(const char* text);

}  // namespace camera
