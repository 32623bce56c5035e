// camctl with more than one camera: a session of camera_sessions for each, each in a
// thread of its own, the same commands to each. Every line of a camera's output starts
// with its address; a table of every camera's results follows (not with --json).
#pragma once

#include "client.h"
#include "runner.h"

#include <string>
#include <vector>

namespace camctl {

struct SeveralOptions {
  std::vector<std::string> hosts;
  std::string login;
  std::string password;
  std::vector<std::string> commands;
  RunOptions run;
  Format format = Format::Text;
};

// Returns the worst of the cameras' exit statuses (exit_status::worst).
int runSeveral(const SeveralOptions& options);

}  // namespace camctl
