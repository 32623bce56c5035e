// Ctrl-C (and SIGTERM on POSIX, Ctrl-Break on Windows) as a request to end the session
// politely: camctl finishes the call in progress, disconnects and exits 128 + signal.
#pragma once

namespace camctl::stop {

// Call first in main, before any thread starts: on POSIX the signals are blocked in every
// thread and taken by one of camctl's own, so no library worker ever runs a handler and
// a blocked read can be woken.
void install();

bool requested();

// 130 after Ctrl-C, 143 after SIGTERM.
int exitStatus();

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
