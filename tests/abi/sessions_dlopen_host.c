/* Loads camera_sessions like a host that has only its file name, resolves the five functions
 * and calls each without a camera: a new handle is not ready, a NULL handle is refused. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "camera_sessions.h"

typedef camera_session* (*create_fn)(void);
typedef camera_result_t (*connect_fn)(camera_session*, const char*, int, int*, char*, const char*,
                                      const char*, int);
typedef camera_result_t (*cmd_fn)(camera_session*, const char*, char*, int);
typedef camera_result_t (*disconnect_fn)(camera_session*, int*, char*, int);
typedef void (*destroy_fn)(camera_session*);

static int expect(int ok, const char* what) {
  if (!ok) fprintf(stderr, "FAILED: %s\n", what);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: sessions_dlopen_host LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  create_fn create;
  connect_fn connect;
  cmd_fn cmd;
  disconnect_fn disconnect;
  destroy_fn destroy;
  *(void**)&create = dlsym(library, "camera_session_create");
  *(void**)&connect = dlsym(library, "camera_session_connect");
  *(void**)&cmd = dlsym(library, "camera_session_cmd");
  *(void**)&disconnect = dlsym(library, "camera_session_disconnect");
  *(void**)&destroy = dlsym(library, "camera_session_destroy");
  int failures = expect(
      create != NULL && connect != NULL && cmd != NULL && disconnect != NULL && destroy != NULL,
      "resolve by name");
  if (failures != 0) return 1;
  failures += expect(dlsym(library, "_camera_connect") == NULL, "no default-session function");

  static char message[CAMERA_MESSAGE_SIZE];
  int wsa = -1;
  camera_session* s = create();
  failures += expect(s != NULL, "create");
  failures +=
      expect(connect(s, "1.2.3.4", 22, &wsa, message, "root", "pw", 2000) == CAMERA_ERR_ARG_INVALID,
             "connect refuses port 22");
  failures += expect(strcmp(message,
                            "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\n"
                            "Please use port 23\n") == 0,
                     "port message");
  failures +=
      expect(cmd(s, "status", message, 2000) == CAMERA_ERR_NOT_READY, "cmd without session");
  failures += expect(disconnect(s, &wsa, message, 2000) == CAMERA_ERR_NOT_READY,
                     "disconnect without session");
  failures += expect(cmd(NULL, "status", message, 2000) == CAMERA_ERR_ARG_INVALID, "NULL handle");
  destroy(s);
  destroy(NULL);
  dlclose(library);
  if (failures == 0) printf("sessions dlopen host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
