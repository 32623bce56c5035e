/* Calls the library without a session: both calls must report -14. The header's version
 * must be the one given as the first argument (the version of the package found). */
#include <stdio.h>
#include <string.h>

#include <camera_control.h>

int main(int argc, char** argv) {
  static char message[CAMERA_MESSAGE_SIZE];
  camera_result_t rc;
  if (argc > 1 && strcmp(argv[1], CAMERA_CONTROL_VERSION_STRING) != 0) {
    fprintf(stderr, "header version %s, package version %s\n", CAMERA_CONTROL_VERSION_STRING,
            argv[1]);
    return 1;
  }
  rc = _camera_cmd("status", message, 5000);
  if (rc != CAMERA_ERR_NOT_READY || strncmp(message, "Error -14:", 10) != 0) {
    fprintf(stderr, "cmd returned %d: %s\n", rc, message);
    return 1;
  }
  rc = _camera_disconnect(NULL, message, 5000);
  if (rc != CAMERA_ERR_NOT_READY || strstr(message, "No camera session to disconnect.") == NULL) {
    fprintf(stderr, "disconnect returned %d: %s\n", rc, message);
    return 1;
  }
  printf("C consumer of camera_control %s: %d\n", CAMERA_CONTROL_VERSION_STRING, rc);
  return 0;
}
