/* What the MSVC-target hosts share: the kernel32 functions they call (they have no C runtime),
 * printing, text comparison, the command line and the password file. Included by each host's
 * one source file. */
#ifndef FREESTANDING_H
#define FREESTANDING_H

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

#endif
