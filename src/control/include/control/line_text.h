// Checks on text that goes to the camera as one line.
#pragma once

namespace camera {

// True when `text` holds a byte that would end the line early or change what the camera
// reads: CR, LF or any other control character.
inline bool hasControlByte(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace camera
