// What the library holds in this process right now: its worker threads (by name) and its
// TCP connections to a camera address. Read from the operating system, not the library.
#pragma once

#include <string>

namespace testsupport {

// Threads named camera-rx or camera-tx.
int libraryThreads();
// libraryThreads(), read again for up to two seconds until it equals `expected`: a joined
// thread can still be listed for a moment while the kernel reaps it.
int libraryThreadsSettled(int expected);
// Handles of every kind this process holds (on POSIX its open descriptors); -1 when they
// cannot be read.
int processHandles();
// Client sockets of this process connected (in any state) to address:23; -1 where the
// platform gives no way to tell.
int socketsTo(const std::string& address);

}  // namespace testsupport
