#include "control/calls.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "control/call_gate.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/session.h"
#include "trace/session_trace.h"

namespace camera {
namespace {

constexpr int kInternalFailure = CAMERA_ERR_GENERIC;

// One call in the session trace: its arguments as it starts, its result as it ends. A call
// after which no session of the process is left ends the trace.
class TracedCall {
 public:
  explicit TracedCall(const char* function)
      : trace_(trace::active()),
        function_(function),
        started_(trace_ != nullptr ? trace::SessionTrace::now() : 0) {}

  void arguments(std::initializer_list<trace::Argument> list) const {
    if (trace_ != nullptr) trace_->call(function_, list);
  }
  int end(int code) const {
    if (trace_ != nullptr) trace_->result(function_, code, started_);
    if (!anySessionOpen()) trace::closeSessionTrace();
    return code;
  }

 private:
  trace::SessionTrace* trace_;
  const char* function_;
  int64_t started_;
};

int internalFailure(char* message) {
  writeError(message, kInternalFailure, "ORVEL_ERROR_GENERIC; Internal failure, please retry.");
  return kInternalFailure;
}

// The one road of every call: its turn (or -102), the session a forked child inherited, the
// trace, the operation; nothing thrown.
template <typename Operation>
int runCall(Session& session, const char* function, char* message, int timeout, bool connecting,
            std::initializer_list<trace::Argument> arguments, Operation operation) noexcept {
  try {
    const CallTurn turn(session.gate, timeout);
    if (!turn) return callInProgress(message);
    if (sessionInherited(session)) return leaveInheritedSession(session, message);
    // The trace opens with a process's first session; one that another session writes to
    // stays as it is.
    if (connecting && session.state.cameraReady.load() != 1 && !otherSessionsOpen(session)) {
      trace::openSessionTrace();
    }
    const TracedCall traced(function);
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
    const TracedCall traced(function);
    traced.arguments({});
    int wsaStatus = 0;
    traced.end(cameraDisconnect(session, &wsaStatus, scratch, kMinTimeoutMs));
    return !sessionExists(session);
  } catch (...) {
    return false;  // whatever the session holds stays: it may still be in use
  }
}

}  // namespace camera
