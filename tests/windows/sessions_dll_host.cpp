// A Windows host of camera_sessions.dll: loads it at run time, resolves the five functions by
// name and runs sessions side by side against simulated cameras in this process, each on its
// own address and with its own name; destroys one while its camera keeps a command waiting,
// and checks that the sessions leave Winsock's start-up count as they found it.
// Usage: sessions_dll_host PATH\TO\camera_sessions.dll
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_sessions.h"
#include "camsim.h"

namespace {

using CreateFn = camera_session*(CAMERA_CONTROL_CALL*)();
using ConnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(camera_session*, const char*, int, int*,
                                                        char*, const char*, const char*, int);
using CmdFn = camera_result_t(CAMERA_CONTROL_CALL*)(camera_session*, const char*, char*, int);
using DisconnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(camera_session*, int*, char*, int);
using DestroyFn = void(CAMERA_CONTROL_CALL*)(camera_session*);

constexpr const char* kLogin = "root";
constexpr int kTimeout = 3000;
constexpr int kCameras = 3;

int failures = 0;

void expect(bool ok, const std::string& what, const char* message = nullptr) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  if (message != nullptr) std::fprintf(stderr, "  message: %s\n", message);
}

template <typename Fn>
Fn resolve(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Winsock's start-up count for this process (see dll_host.cpp).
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

struct Api {
  CreateFn create;
  ConnectFn connect;
  CmdFn cmd;
  DisconnectFn disconnect;
  DestroyFn destroy;
};

std::string password(int i) { return "pw-" + std::to_string(i); }
std::string name(int i) { return "cam-" + std::to_string(i); }

// One session on camera `i`: connect, its own answers, disconnect. The failures it saw.
std::vector<std::string> runSession(const Api& api, const std::string& address, int i) {
  std::vector<std::string> wrong;
  std::vector<char> message(CAMERA_MESSAGE_SIZE);
  camera_session* s = api.create();
  if (s == nullptr) return {"create returned NULL"};
  int wsa = -12345;
  const int connected = api.connect(s, address.c_str(), CAMERA_TELNET_PORT, &wsa, message.data(),
                                    kLogin, password(i).c_str(), kTimeout);
  if (connected != CAMERA_OK || wsa != 0 ||
      std::strstr(message.data(), ("camera name: " + name(i) + "\r\n").c_str()) == nullptr) {
    wrong.push_back("connect " + std::to_string(connected) + ": " + message.data());
  }
  for (int round = 0; round < 5 && connected == CAMERA_OK; ++round) {
    const std::string warn = "warn " + std::to_string(10 + i);
    const int code = api.cmd(s, warn.c_str(), message.data(), kTimeout);
    if (code != 10 + i)
      wrong.push_back(warn + " -> " + std::to_string(code) + ": " + message.data());
    if (api.cmd(s, "status", message.data(), kTimeout) != 0 ||
        std::strstr(message.data(), ("  name: " + name(i) + "\r\n").c_str()) == nullptr) {
      wrong.push_back(std::string("status: ") + message.data());
    }
  }
  if (api.disconnect(s, &wsa, message.data(), kTimeout) != CAMERA_OK) {
    wrong.push_back(std::string("disconnect: ") + message.data());
  }
  api.destroy(s);
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sessions_dll_host PATH\\TO\\camera_sessions.dll\n");
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const Api api = {resolve<CreateFn>(library, "camera_session_create"),
                   resolve<ConnectFn>(library, "camera_session_connect"),
                   resolve<CmdFn>(library, "camera_session_cmd"),
                   resolve<DisconnectFn>(library, "camera_session_disconnect"),
                   resolve<DestroyFn>(library, "camera_session_destroy")};
  if (api.create == nullptr || api.connect == nullptr || api.cmd == nullptr ||
      api.disconnect == nullptr || api.destroy == nullptr) {
    std::fprintf(stderr, "GetProcAddress: the five functions are not all exported by name\n");
    return 1;
  }
  expect(GetProcAddress(library, "_camera_connect") == nullptr,
         "camera_sessions.dll exports no default-session function");

  {
    std::vector<std::unique_ptr<camsim::Server>> cameras;
    std::vector<std::string> addresses;
    for (int i = 0; i < kCameras; ++i) {
      camsim::Scenario scenario;
      scenario.login = kLogin;
      scenario.password = password(i);
      scenario.name = name(i);
      scenario.acqDelay = std::chrono::minutes(10);
      addresses.push_back(
          camsim::loopbackAddressFor("windows.sessions_dll_host." + std::to_string(i)));
      cameras.push_back(std::make_unique<camsim::Server>(addresses.back(), scenario));
    }

    // Sessions side by side, one thread each.
    std::vector<std::vector<std::string>> wrong(kCameras);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCameras; ++i) {
      threads.emplace_back([&, i] { wrong[i] = runSession(api, addresses[i], i); });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kCameras; ++i) {
      for (const std::string& text : wrong[i])
        expect(false, "camera " + std::to_string(i) + ": " + text);
    }

    // A session whose command waits on its camera, and a healthy one beside it: the first
    // camera goes away and only its own session hears of it. Both are destroyed then, the
    // healthy one still connected.
    static char message[CAMERA_MESSAGE_SIZE];
    static char acqMessage[CAMERA_MESSAGE_SIZE];
    int wsa = -12345;
    camera_session* waiting = api.create();
    camera_session* other = api.create();
    expect(api.connect(waiting, addresses[0].c_str(), CAMERA_TELNET_PORT, &wsa, message, kLogin,
                       password(0).c_str(), kTimeout) == CAMERA_OK,
           "connect the waiting session", message);
    expect(api.connect(other, addresses[1].c_str(), CAMERA_TELNET_PORT, &wsa, message, kLogin,
                       password(1).c_str(), kTimeout) == CAMERA_OK,
           "connect the other session", message);
    int acqCode = 0;
    std::thread acquirer([&] { acqCode = api.cmd(waiting, "acq", acqMessage, 60000); });
    expect(cameras[0]->waitForLines(4, std::chrono::seconds(5)),
           "the acquisition reached camera 0");
    expect(api.cmd(other, "err 9", message, kTimeout) == 9, "the other session's command", message);
    cameras[0].reset();
    acquirer.join();
    expect(acqCode < 0 && std::strstr(acqMessage, "connection closed by camera") != nullptr,
           "the waiting session hears that its camera closed", acqMessage);
    expect(api.cmd(other, "version", message, kTimeout) == CAMERA_OK, "the other session goes on",
           message);
    api.destroy(waiting);
    api.destroy(other);  // connected: ended politely
    expect(cameras[1]->waitForClose(1, std::chrono::seconds(5)),
           "destroy ends the other session's connection");

    expect(
        api.cmd(nullptr, "status", message, kTimeout) == CAMERA_ERR_ARG_INVALID &&
            std::strcmp(message,
                        "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Session Handle.\n") == 0,
        "a NULL handle is refused", message);
    api.destroy(nullptr);
  }

  // Every session balanced its WSAStartup: only the simulated cameras' one start-up is left.
  const int startups = winsockStartups();
  if (startups != 1) std::fprintf(stderr, "Winsock start-ups outstanding: %d\n", startups);
  expect(startups == 1, "the sessions leave Winsock's start-up count as they found it");

  expect(FreeLibrary(library) != FALSE, "FreeLibrary");
  if (failures == 0) std::printf("sessions dll host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
