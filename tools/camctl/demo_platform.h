// What the demo needs from the operating system around binding port 23.
#pragma once

#include "demo.h"

#include <string>

namespace camctl {

// Inside a run that rerunPrivately() started: makes the private network usable. False
// with the reason when it cannot be; inPrivateNetwork tells whether this is such a run.
bool preparePrivateNetwork(bool& inPrivateNetwork, std::string& error);

// Port 23 was refused: says why and what fixes it; where the system allows, runs the demo
// again where this user may bind it (returning only if that could not be started).
// Returns the exit status.
int onBindRefused(const std::string& address, const std::string& error, bool inPrivateNetwork,
                  const DemoOptions& options);

}  // namespace camctl
