// The sessions that use the library's trace. A session joins as its connect call starts and
// leaves at the end of a call after which it holds no connection (its workers have ended
// then): the first to join opens the trace, the last to leave closes it. Joining and leaving
// take one lock, so that a session that joins while another leaves finds the trace either
// still open or opened anew, never closed under it: no line of a session that holds a
// connection, or is making one, is lost.
//
// A connect that finds no other session joined opens the trace anew (CAMERA_CONTROL_TRACE is
// read again), also when the session itself stayed joined (a session left in place, whose
// receive worker may still run: its lines go on in the new trace, its password still masked).
#pragma once

#include "trace/trace_source.h"

namespace trace {

// Nothing is thrown: without the lock the trace stays as it is.
void joinSessionTrace(Source& source) noexcept;
// Also wipes the source's secrets (with what its stream holds back shown, masked) when it
// leaves; nothing for a source that has not joined in this process.
void leaveSessionTrace(Source& source) noexcept;

// fork(): the users' lock is held across it (taken before the trace's turn, in the order
// joining and leaving take them); in the child no session has joined.
void usersBeforeFork();
void usersAfterForkInParent();
void usersAfterForkInChild();

}  // namespace trace
