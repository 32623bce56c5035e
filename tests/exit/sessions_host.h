/* What the handle-session exit hosts do before they leave: open several sessions of
 * camera_sessions to the camera and start the command on each, on threads of their own, so that
 * the answers are still arriving when the host ends or unloads the library. */
#ifndef EXIT_SESSIONS_HOST_H
#define EXIT_SESSIONS_HOST_H

#include "camera_sessions.h"
#include "host_common.h"

enum { kHostSessions = 3 };

/* The functions, linked or resolved by name. */
struct session_api {
  camera_session* (*create)(void);
  camera_result_t (*connect)(camera_session*, const char*, int, int*, char*, const char*,
                             const char*, int);
  camera_result_t (*cmd)(camera_session*, const char*, char*, int);
};

/* Makes kHostSessions sessions, connects each (login root) and starts args->command on each on
 * a new thread, then waits args->delay_ms. 0 when all run; else 1 with a message. `mode` as for
 * open_session_and_start_command: with HOST_UNLOADS the sessions are made and connected on a
 * thread of their own, and the command threads are waited for with join_session_commands. */
int open_sessions_and_start_commands(const struct session_api* api, const struct host_args* args,
                                     enum host_mode mode);

/* Waits for the command threads (HOST_UNLOADS); each ends within its command's time limit. */
void join_session_commands(void);

/* 1 when every session's command returned `result`; after join_session_commands. */
int session_commands_all_returned(camera_result_t result);

#endif
