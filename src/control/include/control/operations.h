// The three operations behind the exported functions.
#pragma once

namespace camera {

struct Session;

// Each works on the session it is handed; the caller holds the session's call turn.
int cameraConnect(Session& session, const char* targetIp, int telnetPort, int* wsaStatus,
                  char* message, const char* login, const char* password, int timeout);
int cameraCommand(Session& session, const char* command, char* message, int timeout);
int cameraDisconnect(Session& session, int* wsaStatus, char* message, int timeout);

}  // namespace camera
