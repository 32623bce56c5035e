// A Windows host as a user writes one: loads camera_control.dll at run time, resolves the
// three functions by name and runs whole sessions against a simulated camera in this
// process. Also checks that every session leaves Winsock's start-up count as it found it.
// Usage: dll_host PATH\TO\camera_control.dll
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "camera_control.h"
#include "camsim.h"

namespace {

using ConnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(const char*, int, int*, char*, const char*,
                                                        const char*, int);
using CmdFn = camera_result_t(CAMERA_CONTROL_CALL*)(const char*, char*, int);
using DisconnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(int*, char*, int);

constexpr const char* kLogin = "root";
constexpr const char* kPassword = "host-pw";
constexpr int kTimeout = 3000;

int failures = 0;

void expect(bool ok, const char* what, const char* message = nullptr) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what);
  if (message != nullptr) std::fprintf(stderr, "  message: %s\n", message);
}

template <typename Fn>
Fn resolve(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Winsock's start-up count for this process: WSACleanup succeeds once per outstanding
// WSAStartup. The count is restored before returning. Only called while no socket is open.
int winsockStartups() {
  int count = 0;
  while (count < 100 && WSACleanup() == 0) ++count;
  const bool endedAtZero = WSAGetLastError() == WSANOTINITIALISED;
  for (int i = 0; i < count; ++i) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  return endedAtZero ? count : -1;
}

camsim::Scenario scenario() {
  camsim::Scenario s;
  s.login = kLogin;
  s.password = kPassword;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dll_host PATH\\TO\\camera_control.dll\n");
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const auto connect = resolve<ConnectFn>(library, "_camera_connect");
  const auto cmd = resolve<CmdFn>(library, "_camera_cmd");
  const auto disconnect = resolve<DisconnectFn>(library, "_camera_disconnect");
  if (connect == nullptr || cmd == nullptr || disconnect == nullptr) {
    std::fprintf(stderr, "GetProcAddress: the three functions are not all exported by name\n");
    return 1;
  }

  const std::string address = camsim::loopbackAddressFor("windows.dll_host");
  static char message[CAMERA_MESSAGE_SIZE];
  int wsa = -12345;
  {
    // The simulated camera starts Winsock once for the process and keeps it.
    auto camera = std::make_unique<camsim::Server>(address, scenario());

    // A whole session: connect, one command, disconnect.
    expect(connect(address.c_str(), CAMERA_TELNET_PORT, &wsa, message, kLogin, kPassword,
                   kTimeout) == CAMERA_OK,
           "connect", message);
    expect(wsa == 0, "connect stores the start-up result 0 in *wsaStatus");
    expect(std::strstr(message, "OK>") != nullptr, "connect returns app_main's prompt", message);
    expect(cmd("status", message, kTimeout) >= 0, "status command", message);
    expect(std::strstr(message, "OK>") != nullptr, "the response ends with the prompt", message);
    wsa = -12345;
    expect(disconnect(&wsa, message, kTimeout) == CAMERA_OK, "disconnect", message);
    expect(wsa == 0, "disconnect stores the clean-up result 0 in *wsaStatus");
    expect(camera->waitForClose(0, std::chrono::seconds(5)), "the camera sees the connection end");

    // A connect that the camera ends at the login prompt: torn down inside the call.
    camsim::Scenario closing = scenario();
    closing.closeAt = camsim::Phase::Login;
    camera->setScenario(closing);
    wsa = -12345;
    expect(connect(address.c_str(), CAMERA_TELNET_PORT, &wsa, message, kLogin, kPassword,
                   kTimeout) == CAMERA_ERR_THREAD_RETURNED,
           "connect to a camera that closes at login", message);
    expect(wsa == 0, "the teardown stores the clean-up result 0 in *wsaStatus");
  }

  // Nobody listens here now: the TCP connect fails and the call cleans up after itself.
  wsa = -12345;
  expect(connect(address.c_str(), CAMERA_TELNET_PORT, &wsa, message, kLogin, kPassword, kTimeout) ==
             CAMERA_ERR_SOCK_CONNECT,
         "connect with no camera", message);
  expect(wsa == 0, "a failed TCP connect keeps the start-up result in *wsaStatus");

  // Every session balanced its WSAStartup with one WSACleanup: only camsim's start-up is left.
  const int startups = winsockStartups();
  if (startups != 1) std::fprintf(stderr, "Winsock start-ups outstanding: %d\n", startups);
  expect(startups == 1, "the library leaves Winsock's start-up count as it found it");

  expect(FreeLibrary(library) != FALSE, "FreeLibrary");
  if (failures == 0) std::printf("dll host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
