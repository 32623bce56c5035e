// camctl --demo: a scripted session against the simulated camera run in-process.
#pragma once

#include "client.h"

#include <string>
#include <vector>

namespace camctl {

struct DemoOptions {
  int timeout = 5000;
  std::string transcript;
  std::string record;
  std::vector<std::string> argv;  // camctl's own command line, to run it again
};

// Exit status of the demo.
int runDemo(const DemoOptions& options);

}  // namespace camctl
