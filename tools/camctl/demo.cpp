#include "demo.h"

#include "camsim.h"
#include "demo_platform.h"
#include "sim_socket.h"
#include "stop_request.h"
#include "terminal.h"

#include <iostream>
#include <memory>

namespace camctl {

namespace {

constexpr const char* kDemoAddressName = "camctl --demo";

enum class Bind { Ok, Refused, Failed };

Bind probeBind(const std::string& address, std::string& error) {
  try {
    camsim::net::Socket s = camsim::net::listenTcp(address, camsim::kTelnetPort);
    return Bind::Ok;
  } catch (const camsim::net::NetError& e) {
    error = e.what();
    return e.accessDenied() ? Bind::Refused : Bind::Failed;
  }
}

void step(const std::string& text) { std::cout << "\n" << text << "\n" << std::flush; }

struct CommandStep {
  const char* explanation;
  const char* command;
  int expected;  // a negative value: any negative result
};

constexpr CommandStep kSteps[] = {
    {"2. _camera_cmd(\"version\", message, timeout): plain text, result 0:", "version", 0},
    {"3. _camera_cmd(\"status\", ...): several lines of text:", "status", 0},
    {"4. _camera_cmd(\"err 12\", ...): the camera prints an Error line; the result is its number:",
     "err 12", 12},
    {"5. _camera_cmd(\"warn 3\", ...): a Warning line; the result is its number as well:", "warn 3",
     3},
    {"6. _camera_cmd(\"Status\", ...): a line the library refuses itself (a command starts with "
     "a-z): a negative code, the library's message on stderr:",
     "Status", -1},
};

}  // namespace

int runDemo(const DemoOptions& options) {
  bool inPrivateNetwork = false;
  std::string error;
  if (!preparePrivateNetwork(inPrivateNetwork, error)) {
    std::cerr << "camctl: " << error << "\n";
    return 1;
  }
  const std::string address = camsim::loopbackAddressFor(kDemoAddressName);
  switch (probeBind(address, error)) {
    case Bind::Ok: break;
    case Bind::Failed:
      std::cerr << "camctl: the simulated camera cannot listen on " << address << ":23 (" << error
                << ").\n";
      return 1;
    case Bind::Refused: return onBindRefused(address, error, inPrivateNetwork, options);
  }

  const std::string password = randomPassword(20);
  camsim::Scenario scenario;
  scenario.password = password;
  std::unique_ptr<camsim::Server> camera;
  try {
    camera = std::make_unique<camsim::Server>(address, scenario);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }

  Client client(std::cout, std::cerr);
  client.setSecret(password);
  for (const auto& [path, open] : {std::pair{options.transcript, &Client::openTranscript},
                                   std::pair{options.record, &Client::openRecord}}) {
    if (path.empty()) continue;
    const std::string why = (client.*open)(path);
    if (!why.empty()) {
      std::cerr << "camctl: " << why << "\n";
      return 2;
    }
  }

  std::cout << "camctl demo: one whole camera session against the built-in simulated camera.\n"
               "The camera (camsim) listens on "
            << address << (inPrivateNetwork ? ":23 in a private network namespace" : ":23")
            << "; its login is root with a freshly generated random password (not shown).\n"
               "Each step shows the library call, its result code and the text it returned.\n";
  bool asExpected = true;
  const auto expect = [&asExpected](int got, int want) {
    if (want < 0 ? got >= 0 : got != want) {
      std::cout << "(expected result " << (want < 0 ? "< 0" : std::to_string(want)) << ")\n";
      asExpected = false;
    }
  };
  const auto stopped = [&client, &options] {
    if (!stop::requested()) return false;
    std::cout << "\nInterrupted: disconnecting.\n";
    if (client.session() != Session::Ended) client.disconnect(options.timeout);
    return true;
  };

  step("1. _camera_connect(\"" + address + "\", 23, &wsa, message, \"root\", password, " +
       std::to_string(options.timeout) +
       ")\n   connects, logs in, starts app_main and returns everything the camera printed up to "
       "app_main's first prompt:");
  const int rc = client.connect(address, "root", password, options.timeout);
  expect(rc, 0);
  if (stopped()) return stop::exitStatus();
  if (rc != 0) return 1;

  for (const CommandStep& s : kSteps) {
    step(s.explanation);
    expect(client.command(s.command, options.timeout), s.expected);
    if (stopped()) return stop::exitStatus();
  }
  step(
      "7. _camera_disconnect(&wsa, message, timeout): quits app_main (bye), logs out (exit), "
      "closes "
      "the connection; the text is app_main's parting text:");
  expect(client.disconnect(options.timeout), 0);
  if (stop::requested()) return stop::exitStatus();

  std::cout << "\n"
            << (asExpected ? "Demo complete: every call returned what it should.\n"
                           : "Demo finished, but some results were not the expected ones.\n")
            << "Next: run camsim --password-file FILE --listen 127.0.0.1 in one terminal and\n"
               "camctl --host 127.0.0.1 --login root --password-file FILE in another.\n";
  return asExpected ? 0 : 1;
}

}  // namespace camctl
