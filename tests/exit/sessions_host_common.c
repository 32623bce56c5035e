#include "sessions_host.h"

#include <pthread.h>
#include <stdio.h>

enum { kCommandTimeoutMs = 5000 };

/* Each thread's own copy of the functions: the host's may be gone with main's frame. */
struct command_run {
  struct session_api api;
  camera_session* session;
  const char* command;
  pthread_t thread;
};

static struct command_run runs[kHostSessions];

static void* run_command(void* parameter) {
  static char messages[kHostSessions][CAMERA_MESSAGE_SIZE];
  struct command_run* run = parameter;
  run->api.cmd(run->session, run->command, messages[run - runs], kCommandTimeoutMs);
  return NULL;
}

int open_sessions_and_start_commands(const struct session_api* api, const struct host_args* args,
                                     int joinable) {
  static char message[CAMERA_MESSAGE_SIZE];
  int i;
  for (i = 0; i < kHostSessions; ++i) {
    int wsa = -1;
    camera_result_t result;
    runs[i].api = *api;
    runs[i].command = args->command;
    runs[i].session = api->create();
    if (runs[i].session == NULL) {
      fprintf(stderr, "camera_session_create returned NULL\n");
      return 1;
    }
    result = api->connect(runs[i].session, args->address, CAMERA_TELNET_PORT, &wsa, message, "root",
                          args->password, 5000);
    if (result != CAMERA_OK) {
      fprintf(stderr, "session %d: connect %d: %s\n", i, result, message);
      return 1;
    }
  }
  for (i = 0; i < kHostSessions; ++i) {
    if (pthread_create(&runs[i].thread, NULL, run_command, &runs[i]) != 0) {
      fprintf(stderr, "pthread_create failed\n");
      return 1;
    }
    if (!joinable) pthread_detach(runs[i].thread);
  }
  printf("%d sessions connected, '%s' started on each\n", kHostSessions, args->command);
  fflush(stdout);
  sleep_ms(args->delay_ms);
  return 0;
}

void join_session_commands(void) {
  int i;
  for (i = 0; i < kHostSessions; ++i) pthread_join(runs[i].thread, NULL);
}
