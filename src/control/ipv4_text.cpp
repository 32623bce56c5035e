#include "control/ipv4_text.h"

namespace camera {

uint32_t parseIpv4(const char* text) {
  if (text == nullptr) return kInvalidAddress;
  unsigned char bytes[4] = {};
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return kInvalidAddress;
      ++p;
    }
    if (*p < '0' || *p > '9') return kInvalidAddress;
    // Shorthand and octal forms ("1.2.3", "010") name other hosts than they seem to.
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return kInvalidAddress;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      if (++digits > 3 || value > 255) return kInvalidAddress;
      ++p;
    }
    bytes[part] = static_cast<unsigned char>(value);
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return kInvalidAddress;
  // Network byte order: the first part is the first byte in memory.
  uint32_t address = 0;
  auto* out = reinterpret_cast<unsigned char*>(&address);
  for (int i = 0; i < 4; ++i) out[i] = bytes[i];
  return address;
}

}  // namespace camera
