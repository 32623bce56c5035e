// The three operations behind the exported functions.
#pragma once

namespace camera {

int cameraConnect(const char* targetIp, int telnetPort, int* wsaStatus, char* message,
                  const char* login, const char* password, int timeout);
int cameraCommand(const char* command, char* message, int timeout);
int cameraDisconnect(int* wsaStatus, char* message, int timeout);

}  // namespace camera
