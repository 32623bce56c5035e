// Test seam: what the platform layer holds open right now, so that a test can check that a
// session gives back every object it made. Internal to the library, never exported.
#pragma once

namespace platform {

// -1 where the backend does not keep the count (Windows keeps its kernel objects itself:
// tests count the process's handles there).
struct LiveObjects {
  int events = -1;
  int mutexes = -1;
  int threads = -1;  // with an open handle, or still running after it was closed
  int sockets = -1;  // made and not closed
};

LiveObjects liveObjects();

}  // namespace platform
