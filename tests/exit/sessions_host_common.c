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
  camera_result_t result;
};

static struct command_run runs[kHostSessions];

static void* run_command(void* parameter) {
  static char messages[kHostSessions][CAMERA_MESSAGE_SIZE];
  struct command_run* run = parameter;
  run->result = run->api.cmd(run->session, run->command, messages[run - runs], kCommandTimeoutMs);
  return NULL;
}

struct open_call {
  const struct session_api* api;
  const struct host_args* args;
  int failed;
};

/* Makes and connects the sessions; a message when one fails. */
static void* open_sessions(void* parameter) {
  static char message[CAMERA_MESSAGE_SIZE];
  struct open_call* call = parameter;
  int i;
  call->failed = 1;
  for (i = 0; i < kHostSessions; ++i) {
    int wsa = -1;
    camera_result_t result;
    runs[i].api = *call->api;
    runs[i].command = call->args->command;
    runs[i].session = call->api->create();
    if (runs[i].session == NULL) {
      fprintf(stderr, "camera_session_create returned NULL\n");
      return NULL;
    }
    result = call->api->connect(runs[i].session, call->args->address, CAMERA_TELNET_PORT, &wsa,
                                message, "root", call->args->password, 5000);
    if (result != CAMERA_OK) {
      fprintf(stderr, "session %d: connect %d: %s\n", i, result, message);
      return NULL;
    }
  }
  call->failed = 0;
  return NULL;
}

int open_sessions_and_start_commands(const struct session_api* api, const struct host_args* args,
                                     enum host_mode mode) {
  struct open_call call = {api, args, 1};
  int i;
  if (run_in_mode(mode, open_sessions, &call) != 0 || call.failed) return 1;
  for (i = 0; i < kHostSessions; ++i) {
    if (pthread_create(&runs[i].thread, NULL, run_command, &runs[i]) != 0) {
      fprintf(stderr, "pthread_create failed\n");
      return 1;
    }
    if (mode != HOST_UNLOADS) pthread_detach(runs[i].thread);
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

int session_commands_all_returned(camera_result_t result) {
  int i;
  for (i = 0; i < kHostSessions; ++i) {
    if (runs[i].result != result) return 0;
  }
  return 1;
}
