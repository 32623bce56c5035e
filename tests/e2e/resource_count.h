// What the library holds in this process right now: its worker threads (by name) and its
// TCP connections to a camera address. Read from the operating system, not the library.
#pragma once

#include <string>

namespace testsupport {

// Threads named camera-rx or camera-tx.
int libraryThreads();
// Client sockets of this process connected (in any state) to address:23; -1 where the
// platform gives no way to tell.
int socketsTo(const std::string& address);

}  // namespace testsupport
