/* A C host with SIGPIPE's default action (the end of the process) and the session trace on:
 * connects, waits for one byte on its standard input (by then the trace's reader has left or
 * stopped reading), runs a command COUNT times, each traced, and ends: `disconnect` ends the
 * session and returns from main, `exit` calls exit() with the session open (the atexit
 * handlers run while the trace's writer may be waiting for its reader). Exit code 0 when
 * every call returned 0.
 *
 *     sigpipe_host ADDRESS LOGIN PASSWORD COMMAND COUNT disconnect|exit */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "camera_control.h"

int main(int argc, char** argv) {
  char message[CAMERA_MESSAGE_SIZE];
  int wsa = 0;
  char go = 0;
  int count;
  int i;
  if (argc != 7 || (strcmp(argv[6], "disconnect") != 0 && strcmp(argv[6], "exit") != 0)) {
    fprintf(stderr, "usage: sigpipe_host ADDRESS LOGIN PASSWORD COMMAND COUNT disconnect|exit\n");
    return 2;
  }
  signal(SIGPIPE, SIG_DFL);
  count = atoi(argv[5]);
  if (_camera_connect(argv[1], CAMERA_TELNET_PORT, &wsa, message, argv[2], argv[3], 3000) != 0) {
    fprintf(stderr, "connect: %s\n", message);
    return 1;
  }
  printf("connected\n");
  fflush(stdout);
  if (read(0, &go, 1) != 1) return 1;
  for (i = 0; i < count; ++i) {
    if (_camera_cmd(argv[4], message, 3000) != 0) {
      fprintf(stderr, "%s: %s\n", argv[4], message);
      return 1;
    }
  }
  if (strcmp(argv[6], "exit") == 0) exit(0);
  if (_camera_disconnect(&wsa, message, 3000) != 0) {
    fprintf(stderr, "disconnect: %s\n", message);
    return 1;
  }
  return 0;
}
