// Ctrl-C (and SIGTERM on POSIX, Ctrl-Break on Windows) as a request to end the session
// politely: camctl finishes the call in progress, disconnects and exits 128 + signal, within
// one time limit; a second request ends it by force at once.
#pragma once

namespace camctl::stop {

// Call first in main, before any thread starts: on POSIX the signals are blocked in every
// thread and taken by one of camctl's own, so no library worker ever runs a handler and
// a blocked read can be woken.
void install();

bool requested();

// 130 after Ctrl-C, 143 after SIGTERM.
int exitStatus();

// The time limit (--timeout) that a stop request ends camctl within: what is still running
// when it has passed since the first request, or at a second request at once, ends by force
// (camctl exits, and the system closes every connection).
void setLimit(int milliseconds);
// What is left of that limit since the first request (the whole limit before one).
int remainingMs();
// The platform's part calls this for each stop request it takes, after requested() is true.
void onRequestTaken();

#ifdef _WIN32
// A manual-reset event handle, set once a stop is requested.
void* event();
#else
// Becomes readable once a stop is requested (for poll()).
int descriptor();
// Undoes install()'s signal mask in this thread (before exec).
void restoreSignalMask();
#endif

}  // namespace camctl::stop
