#include "trace_variable.h"

#include <stdlib.h>

namespace camctl {

bool setTraceVariable(const std::string& setting) {
  return ::setenv(kTraceVariable, setting.c_str(), 1) == 0;
}

}  // namespace camctl
