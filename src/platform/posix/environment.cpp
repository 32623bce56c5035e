#include <cstdlib>
#include <cstring>

#include "platform/native.h"

namespace platform::native {

int environmentVariable(const char* name, char* value, int size) {
  const char* found = std::getenv(name);
  if (found == nullptr || size <= 0) return -1;
  const size_t length = std::strlen(found);
  if (length >= static_cast<size_t>(size)) return -1;
  std::memcpy(value, found, length + 1);
  return static_cast<int>(length);
}

bool hasDebugOutput() { return false; }

void debugOutput(const char* /*text*/) {}

}  // namespace platform::native
