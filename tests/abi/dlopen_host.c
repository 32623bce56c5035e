/* Loads the library like a host that has only its file name, resolves the three functions
 * and calls each on a process with no session: every call must answer without a camera. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "camera_control.h"

typedef camera_result_t (*connect_fn)(const char*, int, int*, char*, const char*, const char*, int);
typedef camera_result_t (*cmd_fn)(const char*, char*, int);
typedef camera_result_t (*disconnect_fn)(int*, char*, int);

static int expect(int ok, const char* what) {
  if (!ok) fprintf(stderr, "FAILED: %s\n", what);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dlopen_host LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  connect_fn connect = (connect_fn)dlsym(library, "_camera_connect");
  cmd_fn cmd = (cmd_fn)dlsym(library, "_camera_cmd");
  disconnect_fn disconnect = (disconnect_fn)dlsym(library, "_camera_disconnect");
  int failures = expect(connect != NULL && cmd != NULL && disconnect != NULL, "resolve by name");
  if (failures != 0) return 1;

  static char message[CAMERA_MESSAGE_SIZE];
  int wsa = -1;
  failures +=
      expect(connect("1.2.3.4", 22, &wsa, message, "root", "pw", 2000) == CAMERA_ERR_ARG_INVALID,
             "connect refuses port 22");
  failures += expect(strcmp(message,
                            "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\n"
                            "Please use port 23\n") == 0,
                     "port message");
  failures += expect(cmd("status", message, 2000) == CAMERA_ERR_NOT_READY, "cmd without session");
  failures +=
      expect(disconnect(&wsa, message, 2000) == CAMERA_ERR_NOT_READY, "disconnect without session");
  dlclose(library);
  if (failures == 0) printf("dlopen host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
