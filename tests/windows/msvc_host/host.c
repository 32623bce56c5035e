/* A host as an MSVC-built program meets the library: compiled for x86_64-pc-windows-msvc
 * against camera_control.h, linked by lld-link against camera_control.lib (no GetProcAddress),
 * with no C runtime at all: kernel32 is its only other import. Runs one session and checks
 * each result and the texts that cross the boundary.
 * Usage: host.exe ADDRESS PASSWORD_FILE   (login root, camera on ADDRESS:23)
 * Exit code 0 when every call gave what it should. */
#include "camera_control.h"

typedef void* HANDLE;
typedef unsigned long DWORD;
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define GENERIC_READ 0x80000000UL
#define FILE_SHARE_READ 1UL
#define OPEN_EXISTING 3UL
#define INVALID_HANDLE_VALUE ((HANDLE)(long long)-1)

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, DWORD size,
                                              DWORD* written, void* overlapped);
__declspec(dllimport) int __stdcall ReadFile(HANDLE file, void* data, DWORD size, DWORD* got,
                                             void* overlapped);
__declspec(dllimport) HANDLE
    __stdcall CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

/* The header's calling convention, spelt out: these assignments do not compile when the
 * header declares the functions with another one. (On x86-64 there is one convention; the
 * seven-argument connect below, three of its arguments on the stack, shows that this
 * program and the mingw-built DLL agree on it.) */
typedef camera_result_t(__cdecl* connect_fn)(const char*, int, int*, char*, const char*,
                                             const char*, int);
typedef camera_result_t(__cdecl* cmd_fn)(const char*, char*, int);
typedef camera_result_t(__cdecl* disconnect_fn)(int*, char*, int);

static char message[CAMERA_MESSAGE_SIZE];
static char password[64];
static char arguments[2][512];
static int failures;

static unsigned long length(const char* text) {
  unsigned long n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

static void print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length(text), &written, 0);
}

static void printNumber(int value) {
  char digits[16];
  int at = (int)sizeof digits - 1;
  unsigned magnitude = value < 0 ? 0U - (unsigned)value : (unsigned)value;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  print(digits + at);
}

static int same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

static int contains(const char* text, const char* part) {
  for (; *text != '\0'; ++text) {
    const char* t = text;
    const char* p = part;
    while (*p != '\0' && *t == *p) ++t, ++p;
    if (*p == '\0') return 1;
  }
  return 0;
}

/* Prints "what -> result" and the message; counts a failure unless the result is `expected`
 * and the message holds `part`. */
static void expect(const char* what, camera_result_t result, camera_result_t expected,
                   const char* part) {
  print(what);
  print(" -> ");
  printNumber(result);
  print("\n");
  print(message);
  print("\n");
  if (result != expected || !contains(message, part)) {
    print("FAILED: ");
    print(what);
    print(": expected ");
    printNumber(expected);
    print(" with a message holding \"");
    print(part);
    print("\"\n");
    ++failures;
  }
}

/* The two arguments after the program's name; quotes group, as on any Windows command line. */
static int splitArguments(const char* line) {
  int index = -1;
  while (*line != '\0') {
    while (*line == ' ' || *line == '\t') ++line;
    if (*line == '\0') break;
    char* out = index >= 0 && index < 2 ? arguments[index] : 0;
    unsigned long used = 0;
    int quoted = 0;
    for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); ++line) {
      if (*line == '"') {
        quoted = !quoted;
      } else if (out != 0 && used + 1 < sizeof arguments[0]) {
        out[used++] = *line;
      }
    }
    if (out != 0) out[used] = '\0';
    ++index;
  }
  return index;
}

static int readPassword(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  const int ok = ReadFile(file, password, sizeof password - 1, &got, 0);
  CloseHandle(file);
  if (!ok) return 0;
  for (DWORD i = 0; i < got; ++i) {
    if (password[i] == '\r' || password[i] == '\n') got = i;
  }
  password[got] = '\0';
  return got > 0;
}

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
