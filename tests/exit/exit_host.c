/* A host linked against the shared library that ends its process with the session open and a
 * command's answer on its way: `return` leaves main, `exit` calls exit() (atexit handlers and
 * static destructors run while the library's workers are still alive). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_common.h"

int main(int argc, char** argv) {
  struct host_args args;
  if (argc < 2 || (strcmp(argv[1], "return") != 0 && strcmp(argv[1], "exit") != 0)) {
    fprintf(stderr, "usage: exit_host return|exit ADDRESS PASSWORD-FILE COMMAND DELAY-MS\n");
    return 2;
  }
  if (read_host_args(argc, argv, 2, &args) != 0) return 2;
  if (open_session_and_start_command(_camera_connect, _camera_cmd, &args, HOST_ENDS_PROCESS) != 0)
    return 1;
  if (strcmp(argv[1], "exit") == 0) exit(0);
  return 0;
}
