// Ending a session: the orderly worker teardown used by connect and command, and the forced
// teardown of disconnect, which ends workers that do not stop by themselves.
#pragma once

namespace camera {

struct Session;

// Stops the receive worker (which ends the transmit worker), waits for both at most
// `timeout` and releases the session. With `reportNetwork`, the network clean-up result goes
// to *wsaStatus. Returns `pendingCode`, or the failure code with its message when the
// workers did not end (the session is then left in place).
int workerTeardown(Session& session, int pendingCode, int timeout, bool reportNetwork,
                   int* wsaStatus, char* message);

// Stops the receive worker whatever the flags say, waits for both workers at most `timeout`,
// ends by force those still running, releases the session and shuts the network stack down.
// Returns `pendingCode`, or the wait's failure code. With no session it does nothing.
int forcedTeardown(Session& session, int pendingCode, int timeout, int* wsaStatus, char* message);

// Shuts the network stack down for a session that started it; *wsaStatus (when given) gets
// the result, or the stack's last-error value when the result is not 0.
void cleanupNetwork(Session& session, int* wsaStatus);

}  // namespace camera
