/* A host as an MSVC-built program meets the library: compiled for x86_64-pc-windows-msvc
 * against camera_control.h, linked by lld-link against camera_control.lib (no GetProcAddress),
 * with no C runtime at all: kernel32 is its only other import. Runs one session and checks
 * each result and the texts that cross the boundary.
 * Usage: host.exe ADDRESS PASSWORD_FILE   (login root, camera on ADDRESS:23)
 * Exit code 0 when every call gave what it should. */
#include "camera_control.h"
#include "freestanding.h"

/* The header's calling convention, spelt out: these assignments do not compile when the
 * header declares the functions with another one. (On x86-64 there is one convention; the
 * seven-argument connect below, three of its arguments on the stack, shows that this
 * program and the mingw-built DLL agree on it.) */
typedef camera_result_t(__cdecl* connect_fn)(const char*, int, int*, char*, const char*,
                                             const char*, int);
typedef camera_result_t(__cdecl* cmd_fn)(const char*, char*, int);
typedef camera_result_t(__cdecl* disconnect_fn)(int*, char*, int);

void hostMain(void) {
  if (splitArguments(GetCommandLineA()) != 2) {
    print("usage: host.exe ADDRESS PASSWORD_FILE\n");
    ExitProcess(2);
  }
  if (!readPassword(arguments[1])) {
    print("cannot read the password file\n");
    ExitProcess(2);
  }
  const char* address = arguments[0];
  connect_fn connect = _camera_connect;
  cmd_fn cmd = _camera_cmd;
  disconnect_fn disconnect = _camera_disconnect;
  int wsa = -1;

  /* A refused argument: the whole message, byte for byte. */
  expect("connect port 22", connect(address, 22, &wsa, message, "root", password, 5000),
         CAMERA_ERR_ARG_INVALID, "");
  if (!same(message,
            "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\n"
            "Please use port 23\n")) {
    print("FAILED: the port message differs\n");
    ++failures;
  }
  expect("connect", connect(address, CAMERA_TELNET_PORT, &wsa, message, "root", password, 5000),
         CAMERA_OK, "OK>");
  if (wsa != 0) {
    print("FAILED: wsaStatus after connect is not 0\n");
    ++failures;
  }
  expect("cmd status", cmd("status", message, 5000), CAMERA_OK, "OK>");
  expect("cmd err 12", cmd("err 12", message, 5000), 12, "Error 12:");
  expect("disconnect", disconnect(&wsa, message, 5000), CAMERA_OK, "");
  expect("disconnect again", disconnect(&wsa, message, 5000), CAMERA_ERR_NOT_READY,
         "ORVEL_THREAD_CON_CLOSED");
  print(failures == 0 ? "msvc host: all calls as expected\n" : "msvc host: FAILED\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
