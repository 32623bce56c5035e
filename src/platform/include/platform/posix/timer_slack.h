// How exactly a thread's timers fire, for the POSIX backend's pause and timed waits.
#pragma once

namespace platform::native {

// The calling thread's timer slack (how late the system may fire its timers to batch
// wake-ups, 50 us by default) goes to 1 ns on its first pause or microsecond wait and stays
// there: its timers then end within the system's wake-up time of their deadline, with no
// further system call per pause. Nothing where the system has no such setting.
void exactTimersOnce();

}  // namespace platform::native
