/* Calls camera_sessions without a camera: a new handle is not ready, a NULL handle is refused.
 * The header's version must be the one given as the first argument (the package's version). */
#include <stdio.h>
#include <string.h>

#include <camera_sessions.h>

int main(int argc, char** argv) {
  static char message[CAMERA_MESSAGE_SIZE];
  camera_session* s;
  camera_result_t rc;
  if (argc > 1 && strcmp(argv[1], CAMERA_CONTROL_VERSION_STRING) != 0) {
    fprintf(stderr, "header version %s, package version %s\n", CAMERA_CONTROL_VERSION_STRING,
            argv[1]);
    return 1;
  }
  s = camera_session_create();
  if (s == NULL) {
    fprintf(stderr, "camera_session_create returned NULL\n");
    return 1;
  }
  rc = camera_session_cmd(s, "status", message, 5000);
  camera_session_destroy(s);
  if (rc != CAMERA_ERR_NOT_READY || strncmp(message, "Error -14:", 10) != 0) {
    fprintf(stderr, "cmd returned %d: %s\n", rc, message);
    return 1;
  }
  rc = camera_session_disconnect(NULL, NULL, message, 5000);
  if (rc != CAMERA_ERR_ARG_INVALID || strstr(message, "Invalid Camera Session Handle.") == NULL) {
    fprintf(stderr, "disconnect of NULL returned %d: %s\n", rc, message);
    return 1;
  }
  printf("C consumer of camera_sessions %s: %d\n", CAMERA_CONTROL_VERSION_STRING, rc);
  return 0;
}
