// Overwrites memory that held a secret in a way the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

namespace platform {

inline void wipe(void* memory, size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace platform
