// A Windows host of camera_sessions.dll: loads it at run time and resolves the five functions
// by name. With the DLL alone it runs sessions side by side against simulated cameras in this
// process, each on its own address and with its own name, destroys one while its camera keeps
// a command waiting, and checks that the sessions leave Winsock's start-up count as they found
// it. With camsim.exe and a number of cameras it drives that many cameras at once, all served
// by one camsim.exe --cameras N in a process of its own, one session and one thread each, and
// checks that no session leaves a thread, a handle or a Winsock start-up behind.
// Usage: sessions_dll_host PATH\TO\camera_sessions.dll [PATH\TO\camsim.exe CAMERAS]
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_sessions.h"
#include "camsim.h"
#include "host_support.h"
#include "resource_count.h"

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
// Many sessions at once share the machine with each other and with camsim.exe's cameras: a
// call takes longer than it does alone.
constexpr int kManyTimeout = 15000;
constexpr int kManyRounds = 2;
constexpr const char* kManyPassword = "many-pw";
constexpr int kMaxCameras = 1024;

int failures = 0;

void expect(bool ok, const std::string& what, const char* message = nullptr) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  if (message != nullptr) std::fprintf(stderr, "  message: %s\n", message);
}

using host_support::resolve;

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

// One camera as a session sees it: where it is, how to log in and what it answers.
struct Camera {
  std::string address;
  std::string password;
  std::string name;  // in "camera name: NAME" at start-up and "  name: NAME" in status
  int warning;       // the warning number this session asks for
};

// Where a session waits for the others, when it is one of many: after its connect and after
// its commands, so that all are open while any makes a command.
struct Meeting {
  std::latch* connected;
  std::latch* commanded;
};

void meet(std::latch* latch) {
  if (latch != nullptr) latch->arrive_and_wait();
}

// One session on `camera`: connect, `rounds` rounds of its own warning and its status,
// disconnect, destroy. The failures it saw.
std::vector<std::string> runSession(const Api& api, const Camera& camera, int rounds, int timeout,
                                    Meeting meeting = {nullptr, nullptr}) {
  std::vector<std::string> wrong;
  std::vector<char> message(CAMERA_MESSAGE_SIZE);
  camera_session* s = api.create();
  if (s == nullptr) {
    meet(meeting.connected);
    meet(meeting.commanded);
    return {"create returned NULL"};
  }
  int wsa = -12345;
  const int connected = api.connect(s, camera.address.c_str(), CAMERA_TELNET_PORT, &wsa,
                                    message.data(), kLogin, camera.password.c_str(), timeout);
  if (connected != CAMERA_OK || wsa != 0 ||
      std::strstr(message.data(), ("camera name: " + camera.name + "\r\n").c_str()) == nullptr) {
    wrong.push_back("connect " + std::to_string(connected) + ": " + message.data());
  }
  meet(meeting.connected);
  for (int round = 0; round < rounds && connected == CAMERA_OK; ++round) {
    const std::string warn = "warn " + std::to_string(camera.warning);
    const int code = api.cmd(s, warn.c_str(), message.data(), timeout);
    if (code != camera.warning)
      wrong.push_back(warn + " -> " + std::to_string(code) + ": " + message.data());
    if (api.cmd(s, "status", message.data(), timeout) != 0 ||
        std::strstr(message.data(), ("  name: " + camera.name + "\r\n").c_str()) == nullptr) {
      wrong.push_back(std::string("status: ") + message.data());
    }
  }
  meet(meeting.commanded);
  if (api.disconnect(s, &wsa, message.data(), timeout) != CAMERA_OK) {
    wrong.push_back(std::string("disconnect: ") + message.data());
  }
  api.destroy(s);
  return wrong;
}

std::string password(int i) { return "pw-" + std::to_string(i); }
std::string name(int i) { return "cam-" + std::to_string(i); }

// The address `k` after the dotted quad `first`: camsim --cameras serves consecutive ones.
std::string addressAfter(const std::string& first, unsigned k) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(first.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  const unsigned long v = ((a << 24 | b << 16 | c << 8 | d) + k) & 0xFFFFFFFFUL;
  return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
         std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

// The process's handles, read again for up to two seconds until they are `expected` or fewer:
// a thread that has ended can keep its handle for a moment.
int handlesSettled(int expected) {
  int count = testsupport::processHandles();
  for (int i = 0; i < 200 && count > expected; ++i) {
    Sleep(10);
    count = testsupport::processHandles();
  }
  return count;
}

// The sessions side by side against cameras in this process, one going away under a waiting
// command.
void sideBySide(const Api& api) {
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
    threads.emplace_back([&, i] {
      wrong[i] = runSession(api, {addresses[i], password(i), name(i), 10 + i}, 5, kTimeout);
    });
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
  expect(cameras[0]->waitForLines(4, std::chrono::seconds(5)), "the acquisition reached camera 0");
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

// `count` cameras of one camsim.exe --cameras, named cam1 to camN, one session and one thread
// each, all open at once; then nothing of them is left in this process.
void manyCameras(const Api& api, const char* camsimPath, int count) {
  const std::string passwordFile = "sessions_dll_host_many.password";
  std::ofstream(passwordFile, std::ios::binary) << kManyPassword << "\n";
  const std::string first = camsim::loopbackAddressFor("windows.sessions_dll_host.many");
  host_support::Camsim server(camsimPath, passwordFile, first, "healthy",
                              "--cameras " + std::to_string(count));
  std::remove(passwordFile.c_str());  // read by camsim before it listens
  if (!server.listening()) {
    expect(false, "camsim.exe --cameras " + std::to_string(count) + " serves");
    return;
  }
  // The host's own Winsock start-up, held throughout, as a host that uses sockets itself does:
  // the process's last WSACleanup closes every socket left open, and would hide one that a
  // session leaves behind.
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
    expect(false, "WSAStartup");
    return;
  }
  std::vector<Camera> cameras;
  for (int i = 0; i < count; ++i) {
    cameras.push_back({addressAfter(first, static_cast<unsigned>(i)), kManyPassword,
                       "cam" + std::to_string(i + 1), i + 1});
  }

  // All at once, one thread each; each session's failures, and how many sessions had one.
  const auto allAtOnce = [&] {
    std::latch connected(count);
    std::latch commanded(count);
    std::vector<std::vector<std::string>> wrong(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cameras.size(); ++i) {
      threads.emplace_back([&, i] {
        wrong[i] = runSession(api, cameras[i], kManyRounds, kManyTimeout, {&connected, &commanded});
      });
    }
    for (std::thread& thread : threads) thread.join();
    int sessionsWrong = 0;
    for (size_t i = 0; i < cameras.size(); ++i) {
      if (!wrong[i].empty()) ++sessionsWrong;
      for (const std::string& text : wrong[i]) expect(false, cameras[i].name + ": " + text);
    }
    std::printf("%d cameras at once: %d sessions with a failure\n", count, sessionsWrong);
    return sessionsWrong == 0;
  };

  // Counted after a first round: the process's first sessions leave what the network stack
  // keeps for the process, and some objects are made once, when first needed (the event of a
  // lock first waited for under load, a runtime's pool of them). A session that keeps a handle
  // changes the count every round: a round that changed it is followed by up to two more, one
  // of which must leave it as it was. (A round that failed has said why; its count says
  // nothing more.)
  if (allAtOnce()) {
    // Read before the handles: it takes Winsock's start-ups down to none and back.
    const int startupsBefore = winsockStartups();
    int before = testsupport::processHandles();
    expect(before >= 0, "the process's handles can be counted");
    bool done = allAtOnce();
    int after = handlesSettled(before);
    for (int more = 0; done && more < 2 && after != before; ++more) {
      before = after;
      done = allAtOnce();
      after = handlesSettled(before);
    }

    // Every session destroyed: no worker, no handle, no Winsock start-up of theirs is left.
    const int workers = testsupport::libraryThreadsSettled(0);
    expect(workers == 0, "no session's worker is left: " + std::to_string(workers) + " run");
    expect(!done || after == before, "the sessions leave no handle: " + std::to_string(before) +
                                         " before the round, " + std::to_string(after) + " after");
    const int startupsAfter = winsockStartups();
    expect(startupsAfter == startupsBefore,
           "the sessions leave Winsock's start-up count as they found it: " +
               std::to_string(startupsBefore) + " before, " + std::to_string(startupsAfter) +
               " after");
  }
  WSACleanup();
}

}  // namespace

int main(int argc, char** argv) {
  const int cameras = argc == 4 ? std::atoi(argv[3]) : 0;
  if ((argc != 2 && argc != 4) || (argc == 4 && (cameras < 2 || cameras > kMaxCameras))) {
    std::fprintf(stderr,
                 "usage: sessions_dll_host PATH\\TO\\camera_sessions.dll "
                 "[PATH\\TO\\camsim.exe CAMERAS (2 to %d)]\n",
                 kMaxCameras);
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

  if (cameras != 0) {
    manyCameras(api, argv[2], cameras);
  } else {
    sideBySide(api);
    // Every session balanced its WSAStartup: only the simulated cameras' one start-up is left.
    const int startups = winsockStartups();
    if (startups != 1) std::fprintf(stderr, "Winsock start-ups outstanding: %d\n", startups);
    expect(startups == 1, "the sessions leave Winsock's start-up count as they found it");
  }

  expect(FreeLibrary(library) != FALSE, "FreeLibrary");
  if (failures == 0) std::printf("sessions dll host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
