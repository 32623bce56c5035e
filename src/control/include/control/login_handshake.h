#pragma once

namespace camera {

struct Session;

// Answers the camera's prompts (login, password, shell) and waits for app_main's first
// prompt. The workers run; the lines end in a carriage return.
int loginHandshake(Session& session, const char* loginLine, const char* passwordLine,
                   const char* appLine, int* wsaStatus, char* message, int timeout);

}  // namespace camera
