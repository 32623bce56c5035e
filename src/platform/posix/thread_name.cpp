#include <pthread.h>

#include <cstring>

#include "platform/native.h"

namespace platform::native {

void setCurrentThreadName(const char* name) {
  char shortName[16] = {};  // the kernel keeps 15 characters
  std::strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
}

}  // namespace platform::native
