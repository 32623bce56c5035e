// A Windows host against a real telnet service on Linux (interop_wine.py starts it): loads
// camera_control.dll at run time and runs three sessions through a real telnetd, login and
// shell, the camera's stand-in app_main behind them. Connect, commands with results, a
// response longer than the buffer, disconnect, a quit command, and reconnects in this process.
// Usage: interop_host PATH\TO\camera_control.dll ADDRESS PASSWORD_FILE AFTER_PROMPT
// AFTER_PROMPT names what the shell sends right after its prompt "~ # ": "nothing", or
// "cursor-query" for busybox ash's ESC [ 6 n.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "camera_control.h"
#include "host_support.h"
#include "interop_answers.h"

namespace {

using ConnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(const char*, int, int*, char*, const char*,
                                                        const char*, int);
using CmdFn = camera_result_t(CAMERA_CONTROL_CALL*)(const char*, char*, int);
using DisconnectFn = camera_result_t(CAMERA_CONTROL_CALL*)(int*, char*, int);

constexpr const char* kLogin = "root";
constexpr int kTimeout = 5000;

int failures = 0;

void expect(bool ok, const std::string& what, const char* message = nullptr) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  if (message != nullptr) std::fprintf(stderr, "  message: %s\n", message);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: interop_host PATH\\TO\\camera_control.dll ADDRESS PASSWORD_FILE "
                 "nothing|cursor-query\n");
    return 2;
  }
  const std::string address = argv[2];
  std::string password;
  std::ifstream passwordFile(argv[3]);
  if (!std::getline(passwordFile, password) || password.empty()) {
    std::fprintf(stderr, "cannot read the password from %s\n", argv[3]);
    return 2;
  }
  const std::string afterPrompt = std::strcmp(argv[4], "cursor-query") == 0 ? "\x1b[6n" : "";

  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const auto connect = host_support::resolve<ConnectFn>(library, "_camera_connect");
  const auto cmd = host_support::resolve<CmdFn>(library, "_camera_cmd");
  const auto disconnect = host_support::resolve<DisconnectFn>(library, "_camera_disconnect");
  if (connect == nullptr || cmd == nullptr || disconnect == nullptr) {
    std::fprintf(stderr, "GetProcAddress: the three functions are not all exported by name\n");
    return 1;
  }

  static char message[CAMERA_MESSAGE_SIZE];
  int wsa = -12345;
  const auto login = [&](const char* which) {
    wsa = -12345;
    const int result = connect(address.c_str(), CAMERA_TELNET_PORT, &wsa, message, kLogin,
                               password.c_str(), kTimeout);
    expect(result == CAMERA_OK, std::string(which) + ": connect returns 0", message);
    expect(wsa == 0, std::string(which) + ": connect stores the start-up result 0");
    return result == CAMERA_OK;
  };

  // The first session: the login dialogue, commands, disconnect.
  if (login("first session")) {
    const std::string dialogue = message;
    for (const std::string& part :
         {std::string("login: "), std::string("Password: "),
          std::string("Welcome to the interop camera"), "~ # " + afterPrompt + "app_main\r\n"}) {
      expect(contains(dialogue, part), "the dialogue holds " + part, message);
    }
    expect(endsWith(dialogue, "sensor: ready\r\nOK> "), "the dialogue ends at app_main's prompt",
           message);
    expect(!contains(dialogue, password), "the password is not echoed", message);

    expect(cmd("err 12", message, kTimeout) == 12, "err 12 returns 12", message);
    expect(std::string(message) == "err 12\r\nError 12: stand-in error\r\nOK> ", "err 12's text",
           message);

    // The text keeps what fits; the notice counts the rest exactly.
    const std::string full = dumpAnswer();
    expect(cmd("dump 160", message, kTimeout) == 0, "dump 160 returns 0", message);
    const std::string text = message;
    const size_t notice = text.find("Info: Response longer than the message buffer; ");
    expect(notice != std::string::npos && text.substr(0, notice) == full.substr(0, notice) &&
               text.substr(notice) == "Info: Response longer than the message buffer; " +
                                          std::to_string(full.size() - notice) +
                                          " bytes of it are not shown.\n",
           "dump 160 keeps what fits and counts the rest", message);
    expect(cmd("status", message, kTimeout) == 0, "status after the long response returns 0",
           message);
    expect(std::string(message) == kStatusAnswer, "status gets its own answer only", message);

    wsa = -12345;
    expect(disconnect(&wsa, message, kTimeout) == CAMERA_OK, "disconnect returns 0", message);
    expect(wsa == 0, "disconnect stores the clean-up result 0");
    expect(contains(message, "app_main: bye\r\n"), "disconnect returns app_main's parting text",
           message);
  }

  // The second: a quit command ends it.
  if (login("second session")) {
    expect(cmd("rc bye", message, kTimeout) == 0, "rc bye returns 0", message);
    expect(contains(message, "Camera firmware quitted at command: rc bye"),
           "rc bye ends the session", message);
  }

  // The third: the library logs in again after a quit.
  if (login("third session")) {
    expect(cmd("version", message, kTimeout) == 0, "version returns 0", message);
    expect(std::string(message) == "version\r\napp_main 2.4\r\nOK> ", "version's text", message);
    wsa = -12345;
    expect(disconnect(&wsa, message, kTimeout) == CAMERA_OK, "the last disconnect returns 0",
           message);
  }

  FreeLibrary(library);
  if (failures != 0) {
    std::fprintf(stderr, "interop host: %d failures\n", failures);
    return 1;
  }
  std::printf("interop host: all calls as expected\n");
  return 0;
}
