// Where a line of the session trace comes from: one camera session, named on each of its
// lines, or the process itself. A session's source also keeps what the trace needs to show
// that session's bytes: the telnet parse state of its received stream, the bytes held back as
// a possible start of its password, and its secrets. Sessions run at once: what one session's
// stream holds never shows in another's lines.
//
// Names: "s0" is the default session of the three exports; each other session (a handle
// session) is "s1", "s2", ... in the order the sessions are made. Lines of no session (the
// trace going on or off, lines dropped, the size limit) carry "--".
//
// The trace works on a source's state under its own lock, in the events that name it. The
// session keeps its source as long as it lives, so that its workers' events always find it.
#pragma once

#include "trace/redaction.h"
#include "trace/telnet_text.h"

namespace trace {

class SessionTrace;
class Source;
void joinSessionTrace(Source& source) noexcept;
void leaveSessionTrace(Source& source) noexcept;

class Source {
 public:
  // Tag of the default session's source.
  struct DefaultSession {};
  static constexpr const char* kDefaultSessionName = "s0";
  static constexpr const char* kNoSessionName = "--";

  // A session's: the next number.
  Source();
  explicit Source(DefaultSession);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const char* name() const { return name_; }

  // Wipes the secrets and what is held back and starts the stream afresh, without the trace's
  // lock: for a forked child leaving its parent's session, whose workers it does not have.
  void forgetInChild();

 private:
  friend class SessionTrace;
  friend void joinSessionTrace(Source& source) noexcept;
  friend void leaveSessionTrace(Source& source) noexcept;
  struct NoSession {};
  explicit Source(NoSession);

  static constexpr int kNameSize = 16;
  char name_[kNameSize] = {};
  TelnetText received_;
  Redaction redaction_;
  // Among the trace's users (joinSessionTrace) in this process: a forked child's sources have
  // joined none of its traces.
  bool joinedHere() const;
  void markJoined(bool joined);
  bool joined_ = false;
  unsigned joinedIn_ = 0;  // the process generation it joined in
};

}  // namespace trace
