/* An MSVC-built host of camera_sessions: compiled for x86_64-pc-windows-msvc against
 * camera_sessions.h, linked by lld-link against camera_sessions.lib, with no C runtime. Runs
 * two sessions side by side on the camera, one ended by disconnect, one destroyed while
 * connected, and checks the results and texts that cross the boundary.
 * Usage: sessions_host.exe ADDRESS PASSWORD_FILE   (login root, camera on ADDRESS:23)
 * Exit code 0 when every call gave what it should. */
#include "camera_sessions.h"
#include "freestanding.h"

/* The header's calling convention, spelt out (see host.c). */
typedef camera_session*(__cdecl* create_fn)(void);
typedef camera_result_t(__cdecl* connect_fn)(camera_session*, const char*, int, int*, char*,
                                             const char*, const char*, int);
typedef camera_result_t(__cdecl* cmd_fn)(camera_session*, const char*, char*, int);
typedef camera_result_t(__cdecl* disconnect_fn)(camera_session*, int*, char*, int);
typedef void(__cdecl* destroy_fn)(camera_session*);

void hostMain(void) {
  if (splitArguments(GetCommandLineA()) != 2) {
    print("usage: sessions_host.exe ADDRESS PASSWORD_FILE\n");
    ExitProcess(2);
  }
  if (!readPassword(arguments[1])) {
    print("cannot read the password file\n");
    ExitProcess(2);
  }
  const char* address = arguments[0];
  create_fn create = camera_session_create;
  connect_fn connect = camera_session_connect;
  cmd_fn cmd = camera_session_cmd;
  disconnect_fn disconnect = camera_session_disconnect;
  destroy_fn destroy = camera_session_destroy;
  int wsa = -1;

  camera_session* first = create();
  camera_session* second = create();
  if (first == 0 || second == 0) {
    print("FAILED: camera_session_create returned NULL\n");
    ExitProcess(1);
  }
  expect("connect first",
         connect(first, address, CAMERA_TELNET_PORT, &wsa, message, "root", password, 5000),
         CAMERA_OK, "OK>");
  expect("connect second",
         connect(second, address, CAMERA_TELNET_PORT, &wsa, message, "root", password, 5000),
         CAMERA_OK, "OK>");
  expect("first: err 12", cmd(first, "err 12", message, 5000), 12, "Error 12:");
  expect("second: warn 4", cmd(second, "warn 4", message, 5000), 4, "Warning 4:");
  expect("connect first again",
         connect(first, address, CAMERA_TELNET_PORT, &wsa, message, "root", password, 5000),
         CAMERA_ERR_ILLEGAL_CALL, "Existing Camera Connection");
  expect("disconnect first", disconnect(first, &wsa, message, 5000), CAMERA_OK, "");
  expect("second after the first ended", cmd(second, "status", message, 5000), CAMERA_OK, "OK>");
  expect("first after its end", cmd(first, "status", message, 5000), CAMERA_ERR_NOT_READY, "");
  destroy(first);
  destroy(second);
  expect("NULL handle", cmd(0, "status", message, 5000), CAMERA_ERR_ARG_INVALID, "");
  if (!same(message, "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Session Handle.\n")) {
    print("FAILED: the NULL handle's message differs\n");
    ++failures;
  }
  print(failures == 0 ? "msvc host: all calls as expected\n" : "msvc host: FAILED\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
