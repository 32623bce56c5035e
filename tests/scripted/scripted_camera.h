// A camera that plays a fixed script on a real loopback connection, port 23: the smallest
// peer that shows one fault. Each step sends bytes, waits for a line from the client, pauses
// or closes. What the client sent is recorded: data lines (telnet removed) and telnet
// commands.
//
//   scripted::Script script;
//   script.login("root", "pw").expect("err 7").send("Error 7: bad\r\n").pause(300ms)
//         .send("OK> ");
//   scripted::Camera camera(address, {script});
//   ... drive the library against address ...
//   EXPECT_TRUE(camera.failures().empty());
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace scripted {

class Script {
 public:
  struct Step {
    enum class Kind { Send, Expect, Pause, Close, AwaitClose };
    Kind kind;
    std::string bytes;  // Send: the bytes; Expect: the line
    std::chrono::milliseconds pause{0};
  };

  // Bytes exactly as they go on the wire (telnet commands included).
  Script& send(std::string bytes);
  // Waits for the client's next data line (up to a carriage return, telnet removed).
  Script& expect(std::string line);
  Script& pause(std::chrono::milliseconds duration);
  // Closes the connection from the camera's side.
  Script& close();
  // Waits until the client closes the connection.
  Script& awaitClose();

  // The usual road to app_main's first prompt: "login: ", the login name, "Password: ", the
  // password, the shell prompt, "app_main", then a start-up line and "OK> ".
  Script& login(const std::string& name, const std::string& password);

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

struct Options {
  // Answers every DO with WILL and every WILL with DO, as a naive telnet stack does.
  bool bounceNegotiation = false;
  // How long an expect step waits for its line.
  std::chrono::milliseconds expectLimit{10000};
};

class Camera {
 public:
  // Listens on address:23 and plays scripts[i] to the i-th connection, one at a time.
  Camera(const std::string& address, std::vector<Script> scripts, Options options = {});
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Data lines the client sent on connection `connection` (0-based), telnet removed.
  std::vector<std::string> lines(size_t connection = 0) const;
  // Telnet commands the client sent, e.g. "DO 3", "WONT 1", "SB 24 ...".
  std::vector<std::string> telnetCommands(size_t connection = 0) const;
  // Every raw byte the client sent.
  std::string received(size_t connection = 0) const;
  // Expect steps that saw another line or none in time.
  std::vector<std::string> failures() const;

  // Waits until the script of `connection` has played to its end.
  bool waitForScriptEnd(size_t connection, std::chrono::milliseconds limit) const;
  // Waits until the client has closed connection `connection`.
  bool waitForClientClose(size_t connection, std::chrono::milliseconds limit) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scripted
