#include "trace_variable.h"

#include <windows.h>

namespace camctl {

// The process's environment block, which the library reads with GetEnvironmentVariableA.
bool setTraceVariable(const std::string& setting) {
  return SetEnvironmentVariableA(kTraceVariable, setting.c_str()) != FALSE;
}

}  // namespace camctl
