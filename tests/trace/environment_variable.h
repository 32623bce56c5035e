// Sets or, with nullptr, removes a variable of this process's environment, for the tests
// that turn the session trace on through CAMERA_CONTROL_TRACE.
#pragma once

#include <stdlib.h>

inline void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}
