// The session the three exported functions work on (defined beside them, in exports.cpp).
// Tests reach it here to look at what the exports did.
#pragma once

#include "control/session.h"

namespace camera {

// Built in static storage when the library is loaded and never destroyed: its workers may
// outlive static destruction at exit, and unloading leaves nothing allocated behind.
Session& defaultSession();

}  // namespace camera
