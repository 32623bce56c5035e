// What the tests see of camera_sessions' handles (defined in handle_exports.cpp).
#pragma once

#include "camera_sessions.h"
#include "control/session.h"

namespace camera {

// The session behind a handle.
Session& sessionOf(camera_session* handle);

// The handles that exist: made and not destroyed, or kept by a destroy that could not end a
// worker of theirs.
int liveHandles();

}  // namespace camera
