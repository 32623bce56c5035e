/* Calls the installed library without a session: both calls must report -14. */
#include <stdio.h>
#include <string.h>

#include <camera_control.h>

int main(void) {
  static char message[CAMERA_MESSAGE_SIZE];
  camera_result_t rc = _camera_cmd("status", message, 5000);
  if (rc != CAMERA_ERR_NOT_READY || strncmp(message, "Error -14:", 10) != 0) {
    fprintf(stderr, "cmd returned %d: %s\n", rc, message);
    return 1;
  }
  rc = _camera_disconnect(NULL, message, 5000);
  if (rc != CAMERA_ERR_NOT_READY || strstr(message, "No camera session to disconnect.") == NULL) {
    fprintf(stderr, "disconnect returned %d: %s\n", rc, message);
    return 1;
  }
  printf("C consumer: %d\n", rc);
  return 0;
}
