// camctl.exe as a Windows user runs it: --demo, and one-shot sessions against camsim.exe
// running in a process of its own (two of them for two cameras at once). Each case runs
// camctl.exe as a fresh process with its output in files, then checks the exit code and what
// it printed.
//
// Usage: camctl_windows_host CASE PATH\TO\camctl.exe PATH\TO\camsim.exe
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim.h"
#include "host_support.h"

namespace {

constexpr DWORD kRunLimitMs = 120000;

struct Run {
  DWORD code = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

std::string tempPath(const std::string& name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "camctl_windows_host_" + std::to_string(GetCurrentProcessId()) +
         "_" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

HANDLE outputFile(const std::string& path) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

Run runCamctl(const std::string& camctl, const std::string& args) {
  Run run;
  const std::string outPath = tempPath("out.txt");
  const std::string errPath = tempPath("err.txt");
  HANDLE out = outputFile(outPath);
  HANDLE err = outputFile(errPath);
  HANDLE child = host_support::startProcess("\"" + camctl + "\" " + args, out, err);
  CloseHandle(out);
  CloseHandle(err);
  if (child == nullptr) return run;
  if (WaitForSingleObject(child, kRunLimitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "camctl %s: no end within %lu ms\n", args.c_str(), kRunLimitMs);
    TerminateProcess(child, 1);
    WaitForSingleObject(child, 10000);
  }
  GetExitCodeProcess(child, &run.code);
  CloseHandle(child);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  DeleteFileA(outPath.c_str());
  DeleteFileA(errPath.c_str());
  return run;
}

int failures = 0;

void expect(bool ok, const std::string& what, const Run& run) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n  exit code %lu\n  stdout:\n%s\n  stderr:\n%s\n", what.c_str(),
               run.code, run.out.c_str(), run.err.c_str());
}

// Each text must appear in `text`, in this order.
bool inOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const auto& p : parts) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

void demo(const std::string& camctl) {
  const Run run = runCamctl(camctl, "--demo");
  expect(run.code == 0, "--demo exits with 0", run);
  expect(inOrder(run.out, {"=== connect 127.", "app_main 3.1.4 (camsim)", "=== version -> 0",
                           "=== err 12 -> 12", "Error 12: simulated error", "=== Status -> -3",
                           "=== disconnect -> 0", "Demo complete"}),
         "--demo shows the whole session", run);
  expect(run.err.find("Invalid Camera Command") != std::string::npos,
         "the refused command's message goes to stderr", run);
  expect(run.out.find("\r\r") == std::string::npos, "the camera's CR LF is not doubled", run);
}

std::string writePasswordFile(const std::string& password) {
  const std::string path = tempPath("password.txt");
  std::ofstream(path, std::ios::binary) << password << "\n";
  return path;
}

void oneShot(const std::string& camctl, const std::string& camsimExe) {
  const std::string password = "windows-one-shot-pw";
  const std::string pwFile = writePasswordFile(password);
  const std::string address = camsim::loopbackAddressFor("camctl.windows.one_shot");
  host_support::Camsim camera(camsimExe, pwFile, address, "healthy");
  if (!camera.listening()) {
    ++failures;
    return;
  }
  const std::string transcript = tempPath("transcript.txt");
  const Run run =
      runCamctl(camctl, "--host " + address + " --login=root --password-file \"" + pwFile +
                            "\" -c status -c \"err 12\" \"--command=warn 3\" --transcript \"" +
                            transcript + "\"");
  expect(run.code == 1, "a one-shot session with the camera's Error 12 exits with 1", run);
  expect(inOrder(run.out, {"=== connect " + address + " as root -> 0", "=== status -> 0",
                           "camera status", "=== err 12 -> 12", "Error 12: simulated error",
                           "=== warn 3 -> 3", "=== disconnect -> 0", "app_main: bye"}),
         "each command's result and text, then the disconnect", run);
  const std::string log = readFile(transcript);
  expect(
      log.find("password=******") != std::string::npos && log.find(password) == std::string::npos,
      "the transcript masks the password:\n" + log, run);
  DeleteFileA(transcript.c_str());
  DeleteFileA(pwFile.c_str());
}

void sessionLost(const std::string& camctl, const std::string& camsimExe) {
  const std::string pwFile = writePasswordFile("windows-lost-pw");
  const std::string address = camsim::loopbackAddressFor("camctl.windows.session_lost");
  host_support::Camsim camera(camsimExe, pwFile, address, "close-command");
  if (!camera.listening()) {
    ++failures;
    return;
  }
  const Run run = runCamctl(camctl, "--host " + address + " --login root --password-file \"" +
                                        pwFile + "\" -c status -c version");
  expect(run.code == 3, "a lost session exits with 3", run);
  expect(run.err.find("the session was lost at 'status' (result -303); not sent: 'version'") !=
             std::string::npos,
         "camctl says the session was lost and what it did not send", run);
  expect(run.out.find("=== version") == std::string::npos, "nothing is sent after the loss", run);
  DeleteFileA(pwFile.c_str());
}

// Ctrl-C (the console's control event) while a command waits: the command finishes, the
// session ends politely, exit code 130. The event goes to every process of a console:
// this host makes a new one after camsim.exe started (so camsim is not on it), shares it
// with camctl.exe and ignores the event itself.
void interrupt(const std::string& camctl, const std::string& camsimExe) {
  const std::string pwFile = writePasswordFile("windows-interrupt-pw");
  const std::string address = camsim::loopbackAddressFor("camctl.windows.interrupt");
  host_support::Camsim camera(camsimExe, pwFile, address, "delay-command");
  if (!camera.listening()) {
    ++failures;
    return;
  }
  FreeConsole();  // Wine attaches a console that takes no control events
  if (AllocConsole() == FALSE) {
    std::fprintf(stderr, "AllocConsole failed: error %lu\n", GetLastError());
  }
  Run run;
  const std::string outPath = tempPath("interrupt_out.txt");
  const std::string errPath = tempPath("interrupt_err.txt");
  HANDLE out = outputFile(outPath);
  HANDLE err = outputFile(errPath);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  std::string line = "\"" + camctl + "\" --host " + address + " --login root --password-file \"" +
                     pwFile + "\" -c status -c version";
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &child) == FALSE) {
    std::fprintf(stderr, "CreateProcess failed: error %lu\n", GetLastError());
    ++failures;
    return;
  }
  CloseHandle(out);
  CloseHandle(err);
  // Waits for the connect result, then for the command to be under way (it goes out
  // 100 ms after connect; its answer is due 2 s later).
  for (int waited = 0; readFile(outPath).find(" -> 0") == std::string::npos && waited < 30000;
       waited += 50) {
    if (WaitForSingleObject(child.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  Sleep(1000);
  SetConsoleCtrlHandler(nullptr, TRUE);
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == FALSE) {
    std::fprintf(stderr, "GenerateConsoleCtrlEvent failed: error %lu\n", GetLastError());
  }
  if (WaitForSingleObject(child.hProcess, kRunLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 10000);
  }
  GetExitCodeProcess(child.hProcess, &run.code);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  expect(run.code == 130, "Ctrl-C ends camctl with exit code 130", run);
  expect(inOrder(run.out, {"=== status -> 0", "=== disconnect -> 0", "app_main: bye"}) &&
             run.out.find("=== version") == std::string::npos,
         "the command in progress finishes, no other is sent, the session ends politely", run);
  DeleteFileA(outPath.c_str());
  DeleteFileA(errPath.c_str());
  DeleteFileA(pwFile.c_str());
}

// Two cameras at once: a session of camera_sessions.dll each, every line after its
// camera's address, then the summary.
void several(const std::string& camctl, const std::string& camsimExe) {
  const std::string pwFile = writePasswordFile("windows-several-pw");
  const std::string first = camsim::loopbackAddressFor("camctl.windows.several.1");
  const std::string second = camsim::loopbackAddressFor("camctl.windows.several.2");
  host_support::Camsim one(camsimExe, pwFile, first, "healthy");
  host_support::Camsim two(camsimExe, pwFile, second, "healthy");
  if (!one.listening() || !two.listening()) {
    ++failures;
    return;
  }
  const Run run = runCamctl(camctl, "--host " + first + " --host " + second +
                                        " --login root --password-file \"" + pwFile +
                                        "\" -c status -c \"err 12\"");
  expect(run.code == 1, "two cameras with the camera's Error 12 exit with 1", run);
  for (const std::string& host : {first, second}) {
    const std::string p = host + ": ";
    expect(inOrder(run.out, {p + "=== connect " + host + " as root -> 0", p + "=== status -> 0",
                             p + "=== err 12 -> 12", p + "=== disconnect -> 0"}),
           "each camera's calls after its address", run);
  }
  expect(inOrder(run.out, {"=== summary", "host", "connect", "status", "err 12", "disconnect",
                           "exit", "ms", first, second}),
         "the summary follows, a row for each camera", run);
  DeleteFileA(pwFile.c_str());
}

void usage(const std::string& camctl) {
  Run run = runCamctl(camctl, "--version");
  // Standard output is in text mode: line ends are CR LF.
  expect(run.code == 0 && run.out == "camctl (camera_control) " CAMERA_TOOLS_VERSION "\r\n",
         "--version", run);
  run = runCamctl(camctl, "--host 127.0.0.1 --login root --timeout=soon");
  expect(run.code == 2 && run.err.find("--timeout needs milliseconds") != std::string::npos,
         "a usage error exits with 2", run);
  // No console to ask on: the password cannot be asked for.
  run = runCamctl(camctl, "--host 127.0.0.1 --login root -c status");
  expect(run.code == 2 && run.err.find("no password") != std::string::npos,
         "without a password source or a console: a usage error", run);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: camctl_windows_host demo|one-shot|session-lost|interrupt|several|usage CAMCTL "
        "CAMSIM\n");
    return 2;
  }
  const std::string which = argv[1];
  if (which == "demo") {
    demo(argv[2]);
  } else if (which == "one-shot") {
    oneShot(argv[2], argv[3]);
  } else if (which == "session-lost") {
    sessionLost(argv[2], argv[3]);
  } else if (which == "interrupt") {
    interrupt(argv[2], argv[3]);
  } else if (which == "several") {
    several(argv[2], argv[3]);
  } else if (which == "usage") {
    usage(argv[2]);
  } else {
    std::fprintf(stderr, "unknown case '%s'\n", which.c_str());
    return 2;
  }
  if (failures == 0) std::printf("%s: passed\n", which.c_str());
  return failures == 0 ? 0 : 1;
}
