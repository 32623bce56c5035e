// Connect: argument checks and session set-up; the login dialogue follows in
// login_handshake.cpp.
#include <cstring>
#include <new>

#include "control/ipv4_text.h"
#include "control/line_text.h"
#include "control/login_handshake.h"
#include "control/messages.h"
#include "control/operations.h"
#include "control/secret_line.h"
#include "control/session.h"
#include "control/teardown.h"
#include "control/wait_outcomes.h"
#include "trace/session_trace.h"
#include "telnet/socket_rx.h"
#include "telnet/socket_tx.h"

namespace camera {
namespace {

constexpr int kAddressFieldSize = 24;

// A text of at most kMaxLineLength characters that stays one line: no CR, LF or other
// control character.
bool fitsLine(const char* text) {
  return text != nullptr &&
         strnlen(text, kMaxLineLength + 1) <= static_cast<size_t>(kMaxLineLength) &&
         !hasControlByte(text);
}

int checkArguments(const Session& session, const char* targetIp, int telnetPort,
                   const int* wsaStatus, char* message, const char* login, const char* password,
                   int timeout) {
  if (session.state.cameraReady.load() == 1) {
    return writeError(message, Outcome::AlreadyConnected);
  }
  // A text that does not fit the address field is refused like an invalid address.
  if (targetIp == nullptr || strnlen(targetIp, kAddressFieldSize) >= kAddressFieldSize ||
      parseIpv4(targetIp) == kInvalidAddress) {
    return writeError(message, Outcome::InvalidAddress);
  }
  if (telnetPort != kTelnetPort) {
    return writeError(message, {Outcome::InvalidPort, Detail::Port}, kTelnetPort);
  }
  if (wsaStatus == nullptr) {
    return writeError(message, Outcome::InvalidWsaStatusPointer);
  }
  if (message == nullptr) return CAMERA_ERR_ARG_INVALID;
  if (!fitsLine(login)) {
    return writeError(message, {Outcome::InvalidLogin, Detail::MaxLength}, kTxLineSize);
  }
  if (!fitsLine(password)) {
    return writeError(message, {Outcome::InvalidPassword, Detail::MaxLength}, kTxLineSize);
  }
  if (timeout < kMinTimeoutMs) {
    return writeError(message, {Outcome::InvalidTimeout, Detail::TimeoutMin}, kMinTimeoutMs);
  }
  return 0;
}

// Releases what a set-up that failed half way created; its message stays.
int abandonSetup(Session& session, int code, int timeout) {
  char scratch[kMessageSize];
  SessionState& s = session.state;
  s.workerSet[waitIndex(WorkerWait::TxThread)] = s.ghTxThread;
  s.workerSet[waitIndex(WorkerWait::RxThread)] = s.ghRxThread;
  workerTeardown(session, code, timeout, false, nullptr, scratch);
  return code;
}

// An event of the session and its failures, each shown with the last-error value.
struct EventToCreate {
  platform::Handle* field;
  WithDetail resetFailure;
  WithDetail creationFailure;
};

int createEvents(Session& session, char* message) {
  SessionState& s = session.state;
  constexpr Detail kLastError = Detail::LastError;
  const EventToCreate events[] = {
      {&s.ghLogin,
       {Outcome::LoginEventNotReset, kLastError},
       {Outcome::LoginEventNotCreated, kLastError}},
      {&s.ghPassword,
       {Outcome::PasswordEventNotReset, kLastError},
       {Outcome::PasswordEventNotCreated, kLastError}},
      {&s.ghSys,
       {Outcome::SysEventNotReset, kLastError},
       {Outcome::SysEventNotCreated, kLastError}},
      {&s.ghApp,
       {Outcome::AppEventNotReset, kLastError},
       {Outcome::AppEventNotCreated, kLastError}},
      {&s.ghTx, {Outcome::TxEventNotReset, kLastError}, {Outcome::TxEventNotCreated, kLastError}},
      {&s.ghRx, {Outcome::RxEventNotReset, kLastError}, {Outcome::RxEventNotCreated, kLastError}},
  };
  for (const EventToCreate& event : events) {
    *event.field = platform::createEvent();
    const int creationError = platform::lastError();
    if (creationError == platform::kErrorAlreadyExists && *event.field != nullptr &&
        !platform::resetEvent(*event.field)) {
      return writeError(message, event.resetFailure, platform::lastError());
    }
    if (*event.field == nullptr) {
      return writeError(message, event.creationFailure, creationError);
    }
  }
  return 0;
}

int startNetwork(Session& session, int* wsaStatus, char* message) {
  SessionState& s = session.state;
  s.wsaData = {};
  *wsaStatus = platform::networkStartup(0x0101, &s.wsaData);
  if (*wsaStatus != 0) {
    return writeError(message, {Outcome::NetworkDidNotStart, Detail::WsaStartup}, *wsaStatus);
  }
  s.networkStarted = true;
  if ((s.wsaData.version & 0xFF) != 1 || (s.wsaData.version >> 8) != 1) {
    cleanupNetwork(session, nullptr);
    return writeError(message, Outcome::WrongNetworkVersion);
  }
  return 0;
}

int openConnection(Session& session, const char* addressField, int timeout, char* message) {
  SessionState& s = session.state;
  s.socketDx = new (std::nothrow) SocketDx;
  if (s.socketDx == nullptr) {
    cleanupNetwork(session, nullptr);
    return writeError(message, Outcome::ConnectionRecordNotCreated);
  }
  s.processGeneration = platform::processGeneration();
  s.socketDx->addr.family = platform::kFamilyIpv4;
  s.socketDx->addr.port = platform::hostToNetwork16(kTelnetPort);
  s.socketDx->addr.address = parseIpv4(addressField);
  s.socketDx->sock = platform::socketCreate();
  session.gate.setConnection(s.socketDx->sock);
  const bool connected = s.socketDx->sock != nullptr &&
                         platform::socketConnect(s.socketDx->sock, s.socketDx->addr, timeout) == 0;
  s.connectedSocket = connected ? s.socketDx->sock : nullptr;
  if (s.connectedSocket == nullptr) {
    writeError(message, Outcome::ConnectionNotMade);
    session.gate.setConnection(nullptr);
    platform::socketClose(s.socketDx->sock);
    delete s.socketDx;
    s.socketDx = nullptr;
    cleanupNetwork(session, nullptr);  // *wsaStatus keeps the start-up result
    return CAMERA_ERR_SOCK_CONNECT;
  }
  return 0;
}

int startWorkers(Session& session, char* message) {
  SessionState& s = session.state;
  // Both objects exist before either thread runs: the receive worker stops the transmit
  // worker when it ends, which may be at once. Each is handed what it works on.
  const telnet::Context context = telnetContext(session);
  s.socketTx = new (std::nothrow) CSocketTx(context);
  s.socketRx = new (std::nothrow) CSocketRx(context, s.socketTx);
  if (s.socketRx != nullptr) s.socketRx->start(&s.ghRxThread);
  if (s.ghRxThread == nullptr) {
    return writeError(message, Outcome::ReceiverNotStarted);
  }
  if (s.socketTx != nullptr) s.socketTx->start(&s.ghTxThread);
  if (s.ghTxThread == nullptr) {
    return writeError(message, Outcome::TransmitterNotStarted);
  }
  return 0;
}

void fillHandleSets(Session& session) {
  SessionState& s = session.state;
  platform::Handle* const connect = s.connectWaitSet;
  connect[waitIndex(ConnectWait::Login)] = s.ghLogin;
  connect[waitIndex(ConnectWait::Password)] = s.ghPassword;
  connect[waitIndex(ConnectWait::Sys)] = s.ghSys;
  connect[waitIndex(ConnectWait::App)] = s.ghApp;
  connect[waitIndex(ConnectWait::TxThread)] = s.ghTxThread;
  connect[waitIndex(ConnectWait::RxThread)] = s.ghRxThread;
  platform::Handle* const response = s.responseWaitSet;
  response[waitIndex(ResponseWait::App)] = s.ghApp;
  response[waitIndex(ResponseWait::TxThread)] = s.ghTxThread;
  response[waitIndex(ResponseWait::RxThread)] = s.ghRxThread;
  response[waitIndex(ResponseWait::Sys)] = s.ghSys;
  s.workerSet[waitIndex(WorkerWait::TxThread)] = s.ghTxThread;
  s.workerSet[waitIndex(WorkerWait::RxThread)] = s.ghRxThread;
}

}  // namespace

int cameraConnect(Session& session, const char* targetIp, int telnetPort, int* wsaStatus,
                  char* message, const char* login, const char* password, int timeout) {
  if (const int refused = checkArguments(session, targetIp, telnetPort, wsaStatus, message, login,
                                         password, timeout);
      refused != 0) {
    return refused;
  }
  SessionState& s = session.state;

  // A session left in place by an earlier call (app_main not started, no answer in time)
  // is ended first, so that nothing of it leaks or answers this one.
  if (sessionExists(session)) {
    char scratch[kMessageSize] = {};
    const int ended = forcedTeardown(session, 0, timeout, nullptr, scratch);
    if (ended != 0) {
      std::memcpy(message, scratch, kMessageSize);
      return ended;
    }
  }

  SecretLine loginLine(login);
  SecretLine passwordLine(password);
  SecretLine appLine("app_main");
  char addressField[24] = {};
  std::strncpy(addressField, targetIp, sizeof addressField - 1);

  if (const int code = startNetwork(session, wsaStatus, message); code != 0) return code;
  if (const int code = openConnection(session, addressField, timeout, message); code != 0) {
    return code;
  }
  // The receive worker starts writing at the start of an empty buffer, with the telnet
  // negotiation of a fresh connection.
  clearRxBuffer(session);
  s.negotiation.startConnection();
  s.promptOwed = false;
  s.dropEcho = false;
  s.echoMatched = 0;
  std::strncpy(s.echoOf, password, sizeof s.echoOf - 1);
  if (trace::SessionTrace* t = trace::active()) {
    // Its connection before (a session left in place) has ended with its workers.
    t->clearSecrets(&session.trace);
    t->addSecret(&session.trace, password);
  }
  markTransmitterGone(session, false);
  s.txEnded.store(0);
  s.rxEnded.store(0);

  if (const int code = createEvents(session, message); code != 0) {
    return abandonSetup(session, code, timeout);
  }
  s.ghMutex = platform::createMutex();
  if (s.ghMutex == nullptr) {
    return abandonSetup(
        session,
        writeError(message, {Outcome::MutexNotCreated, Detail::LastError}, platform::lastError()),
        timeout);
  }
  if (const int code = startWorkers(session, message); code != 0) {
    return abandonSetup(session, code, timeout);
  }
  fillHandleSets(session);
  s.firmwareQuit.store(0);

  const int result = loginHandshake(session, loginLine.text(), passwordLine.text(), appLine.text(),
                                    wsaStatus, message, timeout);
  forgetTxLine(session, passwordLine.text());
  return result;
}

}  // namespace camera
