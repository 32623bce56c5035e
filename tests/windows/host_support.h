// What the Windows host programs of these tests share: functions resolved by name from a
// DLL loaded at run time, whether an address still lies in a loaded module, camsim.exe as
// a process of its own, and running one program many times as fresh processes.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace host_support {

template <typename Fn>
Fn resolve(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// True while `address` lies in a module of this process. Takes no reference, so that it
// does not keep the module it asks about loaded.
inline bool moduleLoaded(const void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             static_cast<LPCWSTR>(address), &module) != FALSE;
}

// Waits at most `limitMs` for `address` to leave the process: true once it has.
inline bool awaitModuleGone(const void* address, int limitMs) {
  for (int waited = 0; moduleLoaded(address); waited += 20) {
    if (waited >= limitMs) return false;
    Sleep(20);
  }
  return true;
}

// Starts `commandLine` with the given standard handles (nullptr: inherit this process's).
// The process handle, or nullptr.
inline HANDLE startProcess(const std::string& commandLine, HANDLE output = nullptr,
                           HANDLE error = nullptr) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output != nullptr ? output : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = error != nullptr ? error : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  std::string line = commandLine;  // CreateProcessA may write to it
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &started) == FALSE) {
    std::fprintf(stderr, "CreateProcess(%s) failed: error %lu\n", commandLine.c_str(),
                 GetLastError());
    return nullptr;
  }
  CloseHandle(started.hThread);
  return started.hProcess;
}

// camsim.exe serving ADDRESS:23 in a process of its own, with more of camsim's options in
// `options` (say "--cameras 64"). It is put in a job that ends it when this process ends,
// however this process ends.
class Camsim {
 public:
  Camsim(const std::string& camsim, const std::string& passwordFile, const std::string& address,
         const std::string& scenario, const std::string& options = "") {
    job_ = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ != nullptr) {
      SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    // camsim says on its error output when it listens, or why it cannot.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (CreatePipe(&readEnd, &writeEnd, &inheritable, 0) == FALSE) return;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                             nullptr);
    process_ = startProcess("\"" + camsim + "\" --password-file \"" + passwordFile +
                                "\" --listen " + address + " --scenario " + scenario +
                                (options.empty() ? "" : " " + options),
                            nul, writeEnd);
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (process_ != nullptr && job_ != nullptr) AssignProcessToJobObject(job_, process_);
    std::string said;
    char chunk[256];
    DWORD got = 0;
    // Ends when camsim listens, or exits (the pipe breaks).
    while (process_ != nullptr && said.find("listening on") == std::string::npos &&
           ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) != FALSE && got > 0) {
      said.append(chunk, got);
    }
    CloseHandle(readEnd);
    listening_ = said.find("listening on") != std::string::npos;
    if (!listening_) std::fprintf(stderr, "camsim did not start: %s\n", said.c_str());
  }
  Camsim(const Camsim&) = delete;
  Camsim& operator=(const Camsim&) = delete;
  ~Camsim() {
    stop();
    if (job_ != nullptr) CloseHandle(job_);
  }

  bool listening() const { return listening_; }

  // Ends camsim at once: the camera's side of every connection goes away.
  void stop() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  bool listening_ = false;
};

// Runs `commandLine` `runs` times, one fresh process after the other, each with the run's
// number appended; counts the runs that did not end with exit code 0 within `limitMs`.
inline int failedRuns(const std::string& commandLine, int runs, DWORD limitMs) {
  int failed = 0;
  for (int run = 0; run < runs; ++run) {
    HANDLE child = startProcess(commandLine + " " + std::to_string(run));
    if (child == nullptr) {
      ++failed;
      continue;
    }
    DWORD code = 0;
    if (WaitForSingleObject(child, limitMs) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "run %d: no end within %lu ms\n", run, limitMs);
      TerminateProcess(child, 1);
      WaitForSingleObject(child, 10000);
      ++failed;
    } else if (GetExitCodeProcess(child, &code) == FALSE || code != 0) {
      std::fprintf(stderr, "run %d: exit code 0x%lx\n", run, code);
      ++failed;
    }
    CloseHandle(child);
  }
  return failed;
}

}  // namespace host_support
