/* A host linked against both shared libraries that ends its process with several handle
 * sessions and the default session open, a command's answer on its way on each: `return`
 * leaves main, `exit` calls exit() (atexit handlers and static destructors run while the
 * libraries' workers are still alive). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sessions_host.h"

int main(int argc, char** argv) {
  struct host_args args;
  struct session_api api;
  if (argc < 2 || (strcmp(argv[1], "return") != 0 && strcmp(argv[1], "exit") != 0)) {
    fprintf(stderr,
            "usage: sessions_exit_host return|exit ADDRESS PASSWORD-FILE COMMAND DELAY-MS\n");
    return 2;
  }
  if (read_host_args(argc, argv, 2, &args) != 0) return 2;
  api.create = camera_session_create;
  api.connect = camera_session_connect;
  api.cmd = camera_session_cmd;
  if (open_session_and_start_command(_camera_connect, _camera_cmd, &args, HOST_ENDS_PROCESS) != 0)
    return 1;
  if (open_sessions_and_start_commands(&api, &args, HOST_ENDS_PROCESS) != 0) return 1;
  if (strcmp(argv[1], "exit") == 0) exit(0);
  return 0;
}
