/* A C host with SIGPIPE's default action (the end of the process) and the session trace on:
 * connects, waits for one byte on its standard input (the trace's reader has left by then),
 * runs commands, each traced, and disconnects. Exit code 0 when every call returned 0.
 *
 *     sigpipe_host ADDRESS LOGIN PASSWORD COMMANDS */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "camera_control.h"

int main(int argc, char** argv) {
  char message[CAMERA_MESSAGE_SIZE];
  int wsa = 0;
  char go = 0;
  int commands;
  int i;
  if (argc != 5) {
    fprintf(stderr, "usage: sigpipe_host ADDRESS LOGIN PASSWORD COMMANDS\n");
    return 2;
  }
  signal(SIGPIPE, SIG_DFL);
  commands = atoi(argv[4]);
  if (_camera_connect(argv[1], CAMERA_TELNET_PORT, &wsa, message, argv[2], argv[3], 3000) != 0) {
    fprintf(stderr, "connect: %s\n", message);
    return 1;
  }
  printf("connected\n");
  fflush(stdout);
  if (read(0, &go, 1) != 1) return 1;
  for (i = 0; i < commands; ++i) {
    if (_camera_cmd("status", message, 3000) != 0) {
      fprintf(stderr, "status: %s\n", message);
      return 1;
    }
  }
  if (_camera_disconnect(&wsa, message, 3000) != 0) {
    fprintf(stderr, "disconnect: %s\n", message);
    return 1;
  }
  return 0;
}
