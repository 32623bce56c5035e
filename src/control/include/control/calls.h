// The calls a host makes on a session, made the same way by the exported functions of both
// libraries: the session's turn, the trace's call and result lines, and nothing thrown (any
// internal failure becomes CAMERA_ERR_GENERIC with its text). `function` names the entry
// point in the trace.
#pragma once

namespace camera {

struct Session;

int connectCall(Session& session, const char* function, const char* targetIp, int telnetPort,
                int* wsaStatus, char* message, const char* login, const char* password,
                int timeout) noexcept;
int commandCall(Session& session, const char* function, const char* command, char* message,
                int timeout) noexcept;
int disconnectCall(Session& session, const char* function, int* wsaStatus, char* message,
                   int timeout) noexcept;

// How long the end of a session waits for the calls ahead of it before it interrupts the
// session's connection, each time (an acquisition without time limit may otherwise hold the
// turn for ever). Far above what an ordinary call takes.
inline constexpr int kEndPatienceMs = 10000;

// Ends a session for good: takes its turn however long the calls ahead keep it (see
// kEndPatienceMs), then disconnects a session it finds, politely with kMinTimeoutMs for each
// wait, then by force. True when nothing uses the session any more and its memory may go;
// false when a worker could not be ended (it still runs on the session's objects).
bool endSession(Session& session, const char* function) noexcept;

}  // namespace camera
