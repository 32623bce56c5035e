// A Windows host that leaves a session behind in the ways hosts do: it unloads the DLL
// with the session open, or ends its process in the middle of an answer, or ends a session
// the camera will not end. The sessions-* cases do the same with several handle sessions of
// camera_sessions.dll. camsim runs in a process of its own, started by each run.
//
// Usage: lifecycle_host CASE RUNS PATH\TO\camera_control.dll|camera_sessions.dll
//                       PATH\TO\camsim.exe
// runs CASE RUNS times, each in a fresh process (lifecycle_host --run CASE ... RUN), and
// fails unless every run ends with exit code 0. A crash in the process ends it with the
// exception's code instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "camera_control.h"
#include "camera_sessions.h"
#include "camsim.h"
#include "host_support.h"

namespace {

using host_support::Camsim;
using ConnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(const char*, int, int*, char*, const char*,
                                                        const char*, int);
using CmdFn = camera_result_t(CAMERA_CONTROL_CALL*)(const char*, char*, int);
using DisconnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(int*, char*, int);
using CreateFn = camera_session*(CAMERA_CONTROL_CALL*)();
using SessionConnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(camera_session*, const char*, int,
                                                               int*, char*, const char*,
                                                               const char*, int);
using SessionCmdFn = camera_result_t(CAMERA_CONTROL_CALL*)(camera_session*, const char*, char*,
                                                           int);

constexpr const char* kLogin = "root";
constexpr const char* kPassword = "lifecycle-pw";
constexpr int kTimeout = 5000;
// How long the workers get to end, and the library to go, once nothing holds them.
constexpr int kUnloadLimitMs = 10000;
// The handle sessions of a sessions-* case, all to the one camera.
constexpr int kSessions = 3;

int failures = 0;

void expect(bool ok, const char* what, const char* message = nullptr) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what);
  if (message != nullptr) std::fprintf(stderr, "  message: %s\n", message);
}

enum class Ending {
  Unload,            // FreeLibrary with the session open; the camera goes later
  ExitMidAnswer,     // the process ends while an answer streams in
  ForcedDisconnect,  // the camera keeps the connection open after "exit"
};

struct Case {
  const char* name;
  const char* scenario;
  int connectResult;
  Ending ending;
  bool sessions = false;  // kSessions handle sessions of camera_sessions.dll
};

constexpr bool kHandleSessions = true;

constexpr Case kCases[] = {
    // name, camsim scenario, connect's result, how the process ends, handle sessions
    {"unload", "healthy", CAMERA_OK, Ending::Unload},
    // app_main missing: connect returns and leaves the session (and its workers) in place.
    {"unload-after-sequence-error", "app-missing", CAMERA_ERR_WAIT_SEQUENCE, Ending::Unload},
    {"exit-mid-answer", "healthy", CAMERA_OK, Ending::ExitMidAnswer},
    {"forced-disconnect", "keep-open", CAMERA_OK, Ending::ForcedDisconnect},
    {"sessions-unload", "healthy", CAMERA_OK, Ending::Unload, kHandleSessions},
    {"sessions-exit-mid-answer", "healthy", CAMERA_OK, Ending::ExitMidAnswer, kHandleSessions},
};

const Case* findCase(std::string_view name) {
  for (const Case& c : kCases) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

struct Api {
  HMODULE library = nullptr;
  ConnectFn connect = nullptr;
  CmdFn cmd = nullptr;
  DisconnectFn disconnect = nullptr;
  // camera_sessions.dll, with the handles of the sessions it opened.
  CreateFn create = nullptr;
  SessionConnectFn sessionConnect = nullptr;
  SessionCmdFn sessionCmd = nullptr;
  camera_session* handles[kSessions] = {};
  // A function of the loaded library, to tell whether it is still mapped.
  const void* inLibrary() const {
    return create != nullptr ? reinterpret_cast<const void*>(create)
                             : reinterpret_cast<const void*>(connect);
  }
};

bool load(const char* path, bool sessions, Api* api) {
  api->library = LoadLibraryA(path);
  if (api->library == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", path, GetLastError());
    return false;
  }
  if (sessions) {
    api->create = host_support::resolve<CreateFn>(api->library, "camera_session_create");
    api->sessionConnect =
        host_support::resolve<SessionConnectFn>(api->library, "camera_session_connect");
    api->sessionCmd = host_support::resolve<SessionCmdFn>(api->library, "camera_session_cmd");
    return api->create != nullptr && api->sessionConnect != nullptr && api->sessionCmd != nullptr;
  }
  api->connect = host_support::resolve<ConnectFn>(api->library, "_camera_connect");
  api->cmd = host_support::resolve<CmdFn>(api->library, "_camera_cmd");
  api->disconnect = host_support::resolve<DisconnectFn>(api->library, "_camera_disconnect");
  return api->connect != nullptr && api->cmd != nullptr && api->disconnect != nullptr;
}

char gMessage[CAMERA_MESSAGE_SIZE];

int connectTo(Api& api, const std::string& address) {
  int wsa = 0;
  if (api.create == nullptr) {
    return api.connect(address.c_str(), CAMERA_TELNET_PORT, &wsa, gMessage, kLogin, kPassword,
                       kTimeout);
  }
  for (camera_session*& handle : api.handles) {
    handle = api.create();
    if (handle == nullptr) return CAMERA_ERR_GENERIC;
    const int connected = api.sessionConnect(handle, address.c_str(), CAMERA_TELNET_PORT, &wsa,
                                             gMessage, kLogin, kPassword, kTimeout);
    if (connected != CAMERA_OK) return connected;
  }
  return CAMERA_OK;
}

// The host lets go of the library while the session's workers wait for the camera; then
// the camera goes away, which wakes them. They must run on in the library until they end,
// and the library must go once they have.
int unloadWithSessionOpen(const Api& api, Camsim& camera) {
  const void* inLibrary = api.inLibrary();
  expect(FreeLibrary(api.library) != FALSE, "FreeLibrary");
  expect(host_support::moduleLoaded(inLibrary), "the session's workers keep the library loaded");
  Sleep(200);  // the host's own work goes on
  camera.stop();
  expect(host_support::awaitModuleGone(inLibrary, kUnloadLimitMs),
         "the library goes once its workers have ended");
  Sleep(300);
  return failures == 0 ? 0 : 1;
}

// How a run ends its process while a command's answer is under way.
enum class Exit { ReturnFromMain, CallExit, CallExitProcess };
struct MidAnswer {
  const char* command;
  int delayMs;  // after the command went to another thread of the host
  Exit how;
};
// The flood is more than the receive worker takes without a prompt; the acquisition
// answers after half a second. The delays put the end of the process before, during and
// after the answers.
constexpr MidAnswer kMidAnswer[] = {
    {.command = "flood 200000", .delayMs = 0, .how = Exit::ReturnFromMain},
    {.command = "acq 50", .delayMs = 0, .how = Exit::CallExit},
    {.command = "flood 200000", .delayMs = 20, .how = Exit::CallExit},
    {.command = "acq 50", .delayMs = 100, .how = Exit::CallExitProcess},
    {.command = "flood 200000", .delayMs = 5, .how = Exit::CallExitProcess},
    {.command = "acq 50", .delayMs = 450, .how = Exit::ReturnFromMain},
    {.command = "flood 200000", .delayMs = 60, .how = Exit::ReturnFromMain},
    {.command = "acq 50", .delayMs = 550, .how = Exit::CallExit},
    {.command = "acq 50", .delayMs = 520, .how = Exit::CallExitProcess},
    {.command = "flood 200000", .delayMs = 150, .how = Exit::CallExit},
};

struct Command {
  CmdFn cmd;
  SessionCmdFn sessionCmd;
  camera_session* handle;
  const char* text;
  char answer[CAMERA_MESSAGE_SIZE];
};

DWORD WINAPI runCommand(LPVOID parameter) {
  auto* command = static_cast<Command*>(parameter);
  if (command->handle != nullptr) {
    command->sessionCmd(command->handle, command->text, command->answer, kTimeout);
  } else {
    command->cmd(command->text, command->answer, kTimeout);
  }
  return 0;
}

int exitMidAnswer(const Api& api, int run) {
  const MidAnswer& variant = kMidAnswer[run % std::size(kMidAnswer)];
  static Command commands[kSessions];
  const int count = api.create != nullptr ? kSessions : 1;
  for (int i = 0; i < count; ++i) {
    commands[i].cmd = api.cmd;
    commands[i].sessionCmd = api.sessionCmd;
    commands[i].handle = api.handles[i];
    commands[i].text = variant.command;
    HANDLE thread = CreateThread(nullptr, 0, &runCommand, &commands[i], 0, nullptr);
    expect(thread != nullptr, "CreateThread");
  }
  Sleep(static_cast<DWORD>(variant.delayMs));
  if (failures != 0) return 1;
  switch (variant.how) {
    case Exit::ReturnFromMain: return 0;
    case Exit::CallExit: std::exit(0);
    case Exit::CallExitProcess: ExitProcess(0);
  }
  return 0;
}

// The camera leaves the connection open after "exit": disconnect ends the session by
// force, and a new session works afterwards. No worker may be left holding the library.
int forcedDisconnect(Api& api, const std::string& address) {
  for (int session = 0; session < 2; ++session) {
    if (session > 0) {
      expect(connectTo(api, address) == CAMERA_OK, "connect after a forced disconnect", gMessage);
    }
    int wsa = -12345;
    expect(api.disconnect(&wsa, gMessage, CAMERA_MIN_TIMEOUT_MS) == CAMERA_ERR_TIMEOUT,
           "disconnect from a camera that keeps the connection open", gMessage);
    expect(std::strstr(gMessage, "Force disconnected") != nullptr,
           "the text says the session was ended by force", gMessage);
    expect(wsa == 0, "the forced disconnect stores the clean-up result 0 in *wsaStatus");
  }
  const void* inLibrary = reinterpret_cast<const void*>(api.connect);
  expect(FreeLibrary(api.library) != FALSE, "FreeLibrary");
  expect(host_support::awaitModuleGone(inLibrary, kUnloadLimitMs),
         "no worker of the ended sessions keeps the library loaded");
  return failures == 0 ? 0 : 1;
}

int oneRun(const Case& c, const char* dll, const char* camsimPath, const char* passwordFile,
           int run) {
  const std::string address = camsim::loopbackAddressFor(std::string("windows.lifecycle.") +
                                                         c.name + "." + std::to_string(run));
  // Left to the job to end when the process ends: a run that ends its process mid-answer
  // needs the camera to go on sending until then.
  auto* camera = new Camsim(camsimPath, passwordFile, address, c.scenario);
  if (!camera->listening()) return 3;
  Api api;
  if (!load(dll, c.sessions, &api)) return 4;
  const int connected = connectTo(api, address);
  if (connected != c.connectResult) {
    std::fprintf(stderr, "run %d: connect returned %d, expected %d\n  message: %s\n", run,
                 connected, c.connectResult, gMessage);
    return 5;
  }
  switch (c.ending) {
    case Ending::Unload: return unloadWithSessionOpen(api, *camera);
    case Ending::ExitMidAnswer: return exitMidAnswer(api, run);
    case Ending::ForcedDisconnect: return forcedDisconnect(api, address);
  }
  return 6;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--run") == 0) {
    const Case* c = findCase(argv[2]);
    if (c == nullptr) return 2;
    return oneRun(*c, argv[3], argv[4], argv[5], std::atoi(argv[6]));
  }
  if (argc != 5 || findCase(argv[1]) == nullptr || std::atoi(argv[2]) < 1) {
    std::fprintf(
        stderr,
        "usage: lifecycle_host CASE RUNS PATH\\TO\\camera_control.dll PATH\\TO\\camsim.exe\n"
        "cases:");
    for (const Case& c : kCases) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string name = argv[1];
  const int runs = std::atoi(argv[2]);
  const std::string passwordFile = "lifecycle-" + name + ".password";
  std::ofstream(passwordFile, std::ios::binary) << kPassword << "\n";
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  const std::string child = quoted(self) + " --run " + name + " " + quoted(argv[3]) + " " +
                            quoted(argv[4]) + " " + quoted(passwordFile);
  const int failed = host_support::failedRuns(child, runs, 60000);
  std::remove(passwordFile.c_str());
  std::printf("%s: %d runs, %d failed\n", name.c_str(), runs, failed);
  return failed == 0 ? 0 : 1;
}
