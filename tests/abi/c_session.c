/* A host written in C that knows only the public header: one whole session. */
#include <stdio.h>
#include <string.h>

#include "camera_control.h"
#include "c_session.h"

int run_c_session(const char* address, const char* login, const char* password, char* report,
                  int reportSize) {
  static char message[CAMERA_MESSAGE_SIZE];
  int wsa = -1;
  camera_result_t result =
      _camera_connect(address, CAMERA_TELNET_PORT, &wsa, message, login, password, 5000);
  if (result != CAMERA_OK || wsa != 0) {
    snprintf(report, (size_t)reportSize, "connect %d wsa %d: %s", result, wsa, message);
    return 1;
  }
  result = _camera_cmd("err 12", message, 5000);
  if (result != 12 || strstr(message, "Error 12:") == NULL) {
    snprintf(report, (size_t)reportSize, "command %d: %s", result, message);
    return 2;
  }
  result = _camera_disconnect(&wsa, message, 5000);
  if (result != CAMERA_OK || wsa != 0 || strstr(message, "~ #") == NULL) {
    snprintf(report, (size_t)reportSize, "disconnect %d wsa %d: %s", result, wsa, message);
    return 3;
  }
  snprintf(report, (size_t)reportSize, "ok");
  return 0;
}
