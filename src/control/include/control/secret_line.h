// A line for the camera (text and a carriage return, in 30 bytes) that is wiped when it
// goes out of scope, so that a password does not stay in memory after the login.
#pragma once

#include <cstring>

#include "control/session.h"
#include "platform/wipe.h"

namespace camera {

class SecretLine {
 public:
  explicit SecretLine(const char* text) {
    std::strncpy(line_, text, kMaxLineLength);
    line_[std::strlen(line_)] = '\r';
  }
  ~SecretLine() { platform::wipe(line_, sizeof line_); }
  SecretLine(const SecretLine&) = delete;
  SecretLine& operator=(const SecretLine&) = delete;

  const char* text() const { return line_; }

 private:
  char line_[kTxLineSize] = {};
};

}  // namespace camera
