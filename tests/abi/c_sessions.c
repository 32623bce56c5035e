/* A host written in C that knows only camera_sessions.h: two sessions side by side. */
#include <stdio.h>
#include <string.h>

#include "c_sessions.h"
#include "camera_sessions.h"

int run_c_sessions(const char* first, const char* second, const char* login, const char* password,
                   char* report, int reportSize) {
  static char message[CAMERA_MESSAGE_SIZE];
  const char* addresses[2];
  camera_session* sessions[2];
  camera_result_t result;
  int wsa = -1;
  int i;
  addresses[0] = first;
  addresses[1] = second;
  for (i = 0; i < 2; ++i) {
    sessions[i] = camera_session_create();
    if (sessions[i] == NULL) {
      snprintf(report, (size_t)reportSize, "create %d returned NULL", i);
      return 1;
    }
    result = camera_session_connect(sessions[i], addresses[i], CAMERA_TELNET_PORT, &wsa, message,
                                    login, password, 5000);
    if (result != CAMERA_OK || wsa != 0) {
      snprintf(report, (size_t)reportSize, "connect %d: %d wsa %d: %s", i, result, wsa, message);
      return 2;
    }
  }
  for (i = 0; i < 2; ++i) {
    result = camera_session_cmd(sessions[i], i == 0 ? "err 12" : "warn 5", message, 5000);
    if (result != (i == 0 ? 12 : 5)) {
      snprintf(report, (size_t)reportSize, "command %d: %d: %s", i, result, message);
      return 3;
    }
  }
  result = camera_session_disconnect(sessions[0], &wsa, message, 5000);
  if (result != CAMERA_OK || wsa != 0 || strstr(message, "~ #") == NULL) {
    snprintf(report, (size_t)reportSize, "disconnect: %d wsa %d: %s", result, wsa, message);
    return 4;
  }
  result = camera_session_cmd(sessions[1], "version", message, 5000);
  if (result != CAMERA_OK) {
    snprintf(report, (size_t)reportSize, "second session after the first ended: %d: %s", result,
             message);
    return 5;
  }
  camera_session_destroy(sessions[0]);
  camera_session_destroy(sessions[1]); /* still connected */
  result = camera_session_cmd(NULL, "version", message, 5000);
  if (result != CAMERA_ERR_ARG_INVALID ||
      strcmp(message, "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Session Handle.\n") != 0) {
    snprintf(report, (size_t)reportSize, "NULL handle: %d: %s", result, message);
    return 6;
  }
  camera_session_destroy(NULL);
  snprintf(report, (size_t)reportSize, "ok");
  return 0;
}
