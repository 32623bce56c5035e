// --trace FILE: camctl turns the library's session trace on as any host would, by setting
// CAMERA_CONTROL_TRACE in its own process environment before it connects.
#pragma once

#include <string>

namespace camctl {

inline constexpr const char* kTraceVariable = "CAMERA_CONTROL_TRACE";

// Sets the variable for this process (the block the library reads on Windows too). False
// when the environment refused it.
bool setTraceVariable(const std::string& setting);

}  // namespace camctl
