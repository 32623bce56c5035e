#include "control/calls.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "control/call_gate.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/session.h"
#include "trace/session_trace.h"
#include "trace/trace_users.h"

namespace camera {
namespace {

// One call in the session trace, on the session's lines: its arguments as it starts, its
// result as it ends. A connect joins the session to the trace first (which opens it for the
// process's first session); a call after which the session holds no connection leaves it
// (which closes it after the last), also when the call ends by an exception.
class TracedCall {
 public:
  TracedCall(Session& session, const char* function, bool joining) : session_(session) {
    if (joining) trace::joinSessionTrace(session.trace);
    trace_ = trace::active();
    function_ = function;
    started_ = trace_ != nullptr ? trace::SessionTrace::now() : 0;
  }
  ~TracedCall() {
    if (!sessionExists(session_)) trace::leaveSessionTrace(session_.trace);
  }
  TracedCall(const TracedCall&) = delete;
  TracedCall& operator=(const TracedCall&) = delete;

  void arguments(std::initializer_list<trace::Argument> list) const {
    if (trace_ != nullptr) trace_->call(&session_.trace, function_, list);
  }
  int end(int code) const {
    if (trace_ != nullptr) trace_->result(&session_.trace, function_, code, started_);
    return code;
  }

 private:
  Session& session_;
  trace::SessionTrace* trace_ = nullptr;
  const char* function_ = nullptr;
  int64_t started_ = 0;
};

int internalFailure(char* message) { return writeError(message, Outcome::InternalFailure); }

// The one road of every call: its turn (or -102), the session a forked child inherited, the
// trace, the operation; nothing thrown.
template <typename Operation>
int runCall(Session& session, const char* function, char* message, int timeout, bool connecting,
            std::initializer_list<trace::Argument> arguments, Operation operation) noexcept {
  try {
    const CallTurn turn(session.gate, timeout);
    if (!turn) return callInProgress(message);
    if (sessionInherited(session)) return leaveInheritedSession(session, message);
    // A connect of a session that is not ready joins the trace; one that another session has
    // joined stays as it is.
    const TracedCall traced(session, function, connecting && session.state.cameraReady.load() != 1);
    traced.arguments(arguments);
    return traced.end(operation());
  } catch (...) {
    return internalFailure(message);
  }
}

}  // namespace

int connectCall(Session& session, const char* function, const char* targetIp, int telnetPort,
                int* wsaStatus, char* message, const char* login, const char* password,
                int timeout) noexcept {
  return runCall(
      session, function, message, timeout, true,
      {trace::Argument::text("ip", targetIp), trace::Argument::number("port", telnetPort),
       trace::Argument::pointer("wsaStatus", wsaStatus),
       trace::Argument::pointer("message", message), trace::Argument::text("login", login),
       trace::Argument::hidden("password"), trace::Argument::number("timeout", timeout)},
      [&] {
        return cameraConnect(session, targetIp, telnetPort, wsaStatus, message, login, password,
                             timeout);
      });
}

int commandCall(Session& session, const char* function, const char* command, char* message,
                int timeout) noexcept {
  return runCall(
      session, function, message, timeout, false,
      {trace::Argument::text("command", command), trace::Argument::pointer("message", message),
       trace::Argument::number("timeout", timeout)},
      [&] { return cameraCommand(session, command, message, timeout); });
}

int disconnectCall(Session& session, const char* function, int* wsaStatus, char* message,
                   int timeout) noexcept {
  return runCall(
      session, function, message, timeout, false,
      {trace::Argument::pointer("wsaStatus", wsaStatus),
       trace::Argument::pointer("message", message), trace::Argument::number("timeout", timeout)},
      [&] { return cameraDisconnect(session, wsaStatus, message, timeout); });
}

bool endSession(Session& session, const char* function) noexcept {
  try {
    const PatientTurn turn(session.gate, std::chrono::milliseconds(kEndPatienceMs));
    char scratch[kMessageSize] = {};
    if (sessionInherited(session)) {
      leaveInheritedSession(session, scratch);  // the parent's connection and workers stay
      return true;
    }
    if (!sessionExists(session)) return true;
    const TracedCall traced(session, function, false);
    traced.arguments({});
    int wsaStatus = 0;
    traced.end(cameraDisconnect(session, &wsaStatus, scratch, kMinTimeoutMs));
    return !sessionExists(session);
  } catch (...) {
    return false;  // whatever the session holds stays: it may still be in use
  }
}

}  // namespace camera
