#include <windows.h>

#include "platform/native.h"

namespace platform::native {

// GetEnvironmentVariableA reads the process's environment block, which SetEnvironmentVariable
// (and through it every runtime's putenv) updates; getenv would read this runtime's own copy,
// which a host with another runtime (a Python interpreter, a .NET host) never changes.
int environmentVariable(const char* name, char* value, int size) {
  if (size <= 0) return -1;
  const DWORD savedError = GetLastError();
  const DWORD length = GetEnvironmentVariableA(name, value, static_cast<DWORD>(size));
  SetLastError(savedError);
  if (length == 0 || length >= static_cast<DWORD>(size)) return -1;
  return static_cast<int>(length);
}

bool hasDebugOutput() { return true; }

void debugOutput(const char* text) {
  const DWORD savedError = GetLastError();
  OutputDebugStringA(text);
  SetLastError(savedError);
}

}  // namespace platform::native
