// camctl's session with one camera through the three library calls: prints each
// call's result and text, and keeps the transcript and the recording.
#pragma once

#include "output_file.h"
#include "recording.h"

#include <ostream>
#include <string>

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

class Client {
 public:
  Client(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // Text equal to this is masked in everything camctl writes.
  void setSecret(std::string secret) { secret_ = std::move(secret); }
  std::string openTranscript(const std::string& path) { return transcript_.open(path); }
  std::string openRecord(const std::string& path);

  int connect(const std::string& host, const std::string& login, const std::string& password,
              int timeout);
  int command(const std::string& line, int timeout);
  int disconnect(int timeout);

  Session session() const { return session_; }
  bool anyFailed() const { return anyFailed_; }

 private:
  void report(const std::string& what, int result, const std::string& text);
  void note(const std::string& line);
  void record(recording::Exchange e);
  std::string mask(std::string text) const;

  std::ostream& out_;
  std::ostream& err_;
  std::string secret_;
  OutputFile transcript_;
  OutputFile record_;
  Session session_ = Session::Ended;
  bool anyFailed_ = false;
};

}  // namespace camctl
