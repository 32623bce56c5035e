#include <windows.h>

#include "platform/native.h"

namespace platform::native {

void setCurrentThreadName(const char* name) {
  // SetThreadDescription exists from Windows 10 1607 on: look it up rather than require it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  auto setDescription = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (setDescription == nullptr) return;
  wchar_t wide[32] = {};
  for (int i = 0; i < 31 && name[i] != '\0'; ++i) wide[i] = static_cast<wchar_t>(name[i]);
  setDescription(GetCurrentThread(), wide);
}

}  // namespace platform::native
