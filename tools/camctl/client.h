// camctl's session with one camera through the three library calls: prints each
// call's result and text (as camctl's text, or one JSON object a line), keeps the
// transcript and the recording, and remembers each call's result and time.
#pragma once

#include "camera_control.h"
#include "camera_link.h"
#include "output_file.h"
#include "recording.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace camctl {

// What is left of the session after the last call.
enum class Session {
  Ready,  // commands may follow
  Lost,   // no ready session, but the library still holds one: disconnect releases it
  Ended,  // no session (never made, torn down by the library, or disconnected)
};

// Library text split into what the camera sent and what the library added.
struct SplitText {
  std::string camera;
  std::string library;
};
SplitText splitLibraryText(int result, const std::string& text);

// One call made: what it was, what it returned, how long it took.
struct CallRecord {
  enum class Kind { Connect, Command, Disconnect };
  Kind kind = Kind::Command;
  std::string command;  // Command only
  int result = 0;
  long long milliseconds = 0;
};

enum class Format {
  Text,  // '=== WHAT -> RESULT' and the text on `out`; a failure's message on `err`
  Json,  // one JSON object a line on `out` for each call (see jsonLine in client.cpp)
};

class Client {
 public:
  // The calls go through `link`: the exports unless told otherwise.
  Client(std::ostream& out, std::ostream& err, std::unique_ptr<CameraLink> link = exportsLink())
      : out_(out), err_(err), link_(std::move(link)) {}

  // Text equal to this is masked in everything camctl writes.
  void setSecret(std::string secret) { secret_ = std::move(secret); }
  std::string openTranscript(const std::string& path) { return transcript_.open(path); }
  std::string openRecord(const std::string& path);
  void setFormat(Format format) { format_ = format; }
  // Held while a call is reported, so that its header (standard output) and its failure
  // (standard error) stay together where several cameras' clients share the terminal.
  void setOutputLock(std::recursive_mutex* lock) { outputLock_ = lock; }

  // A line of camctl's own about the session that is not a failure: on `out` as text; on
  // `err` beside JSON, which keeps `out` to JSON objects.
  void info(const std::string& line);
  // A line of camctl's own about a failure or an interruption: on `err`.
  void problem(const std::string& line);

  int connect(const std::string& host, const std::string& login, const std::string& password,
              int timeout);
  int command(const std::string& line, int timeout);
  int disconnect(int timeout);

  Session session() const { return session_; }
  // The worst exit status the calls so far give (exit_status.h).
  int status() const { return status_; }
  // Counts an outcome camctl found itself (e.g. commands left unsent).
  void worsen(int status);
  const std::vector<CallRecord>& calls() const { return calls_; }

 private:
  void report(const CallRecord& call, const std::string& what, const std::string& text);
  void note(const std::string& line);
  void record(recording::Exchange e);
  std::string mask(std::string text) const;

  std::ostream& out_;
  std::ostream& err_;
  std::recursive_mutex* outputLock_ = nullptr;
  std::unique_ptr<CameraLink> link_;
  std::vector<char> message_ = std::vector<char>(CAMERA_MESSAGE_SIZE);
  Format format_ = Format::Text;
  std::string host_;
  std::vector<CallRecord> calls_;
  std::string secret_;
  OutputFile transcript_;
  OutputFile record_;
  Session session_ = Session::Ended;
  int status_ = 0;
};

}  // namespace camctl
