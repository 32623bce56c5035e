// Bad host input to the three functions, as one table, each row run with no session, with
// a ready session and with a session left in place by a failed connect (not ready). A
// refused argument gets its exact code and text and touches no session: connect and
// command leave a session as it was (with a ready one, connect's first check answers
// CAMERA_ERR_ILLEGAL_CALL), while disconnect, which always ends the session, ends it.
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "expected_texts.h"

namespace {

enum class Call { Connect, Command, Disconnect };
enum class Context { None, Ready, Left };

const char* contextName(Context context) {
  switch (context) {
    case Context::None: return "NoSession";
    case Context::Ready: return "ReadySession";
    case Context::Left: return "LeftSession";
  }
  return "?";
}

const std::string k28(28, 'a');
const std::string k29(29, 'a');
const std::string kCommand28 = "echo " + std::string(23, 'x');
const std::string kCommand29 = "echo " + std::string(24, 'x');

constexpr const char* kIllegalCall =
    "Error -102: ORVEL_ERROR_ILLEGAL_CALL; Existing Camera Connection in session. NOP, please "
    "try to use the existing connection.\n";
constexpr const char* kNoSession =
    "Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; No camera session to disconnect.\n";

// "@" stands for this test's camera address, padded with blanks to `padTo` characters.
constexpr const char* kHere = "@";

struct Row {
  const char* name;
  Call call;
  // Arguments; pointers given as nullptr are passed as null.
  const char* ip = kHere;
  size_t padTo = 0;
  int port = CAMERA_TELNET_PORT;
  bool wsa = true;
  bool message = true;
  const char* login = kLogin;
  const char* password = kPassword;
  const char* command = "status";
  int timeout = kTimeout;
  // A refused argument: its code and exact text (nullptr: no buffer, nothing written).
  bool accepted = false;
  int code = CAMERA_ERR_ARG_INVALID;
  const char* text = nullptr;
  // Rows the end-to-end argument tables already run without a session.
  bool coveredWithoutSession = false;
  // With a session: whether the workers already ended when a limit of 0 ran out is a race,
  // so either outcome may come, each with its exact text.
  bool racesWithSession = false;
};

Row connectRow(const char* name) {
  Row r;
  r.name = name;
  r.call = Call::Connect;
  return r;
}
Row commandRow(const char* name, const char* command) {
  Row r;
  r.name = name;
  r.call = Call::Command;
  r.command = command;
  return r;
}
Row disconnectRow(const char* name) {
  Row r;
  r.name = name;
  r.call = Call::Disconnect;
  return r;
}

template <class F>
Row with(Row r, F change) {
  change(r);
  return r;
}
Row refused(Row r, const char* text, bool covered = false) {
  r.text = text;
  r.coveredWithoutSession = covered;
  return r;
}
Row accepted(Row r) {
  r.accepted = true;
  return r;
}

std::vector<Row> rows() {
  constexpr bool kCovered = true;
  const char* const k28c = k28.c_str();
  const char* const k29c = k29.c_str();
  return {
      // Connect: a null pointer in every position, then all at once.
      refused(with(connectRow("ConnectNullAddress"), [](Row& r) { r.ip = nullptr; }), kIpText,
              kCovered),
      refused(with(connectRow("ConnectNullStatus"), [](Row& r) { r.wsa = false; }), kWsaText,
              kCovered),
      refused(with(connectRow("ConnectNullMessage"), [](Row& r) { r.message = false; }), nullptr,
              kCovered),
      refused(with(connectRow("ConnectNullLogin"), [](Row& r) { r.login = nullptr; }), kLoginText,
              kCovered),
      refused(with(connectRow("ConnectNullPassword"), [](Row& r) { r.password = nullptr; }),
              kPasswordText, kCovered),
      refused(with(connectRow("ConnectEveryPointerNull"),
                   [](Row& r) {
                     r.ip = nullptr;
                     r.wsa = false;
                     r.message = false;
                     r.login = nullptr;
                     r.password = nullptr;
                   }),
              nullptr),
      refused(with(connectRow("ConnectNullCredentialsAfterAGoodAddress"),
                   [](Row& r) {
                     r.login = nullptr;
                     r.password = nullptr;
                   }),
              kLoginText),
      // Lengths of login and password.
      refused(with(connectRow("ConnectLogin29"), [&](Row& r) { r.login = k29c; }), kLoginText,
              kCovered),
      refused(with(connectRow("ConnectPassword29"), [&](Row& r) { r.password = k29c; }),
              kPasswordText, kCovered),
      // Bytes that would end the line early or change what the camera reads.
      refused(with(connectRow("ConnectLoginWithCr"), [](Row& r) { r.login = "ro\rot"; }),
              kLoginText),
      refused(with(connectRow("ConnectLoginWithLf"), [](Row& r) { r.login = "root\n"; }),
              kLoginText),
      refused(
          with(connectRow("ConnectPasswordWithCrLf"), [](Row& r) { r.password = "pw\r\nexit"; }),
          kPasswordText),
      refused(with(connectRow("ConnectPasswordWithEscape"), [](Row& r) { r.password = "p\x1bw"; }),
              kPasswordText),
      accepted(with(connectRow("ConnectLoginAndPassword28"),
                    [&](Row& r) {
                      r.login = k28c;
                      r.password = k28c;
                    })),
      // Time limits.
      refused(with(connectRow("ConnectTimeoutMin"), [](Row& r) { r.timeout = INT_MIN; }),
              kTimeoutText, kCovered),
      refused(
          with(connectRow("ConnectTimeoutInfinite"), [](Row& r) { r.timeout = CAMERA_INFINITE; }),
          kTimeoutText, kCovered),
      refused(with(connectRow("ConnectTimeout0"), [](Row& r) { r.timeout = 0; }), kTimeoutText,
              kCovered),
      refused(with(connectRow("ConnectTimeout1999"), [](Row& r) { r.timeout = 1999; }),
              kTimeoutText, kCovered),
      accepted(with(connectRow("ConnectTimeout2000"), [](Row& r) { r.timeout = 2000; })),
      accepted(with(connectRow("ConnectTimeoutMax"), [](Row& r) { r.timeout = INT_MAX; })),
      // Port.
      refused(with(connectRow("ConnectPort0"), [](Row& r) { r.port = 0; }), kPortText),
      // Addresses.
      refused(with(connectRow("ConnectEmptyAddress"), [](Row& r) { r.ip = ""; }), kIpText,
              kCovered),
      refused(with(connectRow("ConnectThreeParts"), [](Row& r) { r.ip = "1.2.3"; }), kIpText,
              kCovered),
      refused(with(connectRow("ConnectPartOver255"), [](Row& r) { r.ip = "256.1.1.1"; }), kIpText,
              kCovered),
      refused(with(connectRow("ConnectAllOnes"), [](Row& r) { r.ip = "255.255.255.255"; }), kIpText,
              kCovered),
      refused(with(connectRow("ConnectLeadingBlank"), [](Row& r) { r.ip = " @"; }), kIpText,
              kCovered),
      refused(with(connectRow("ConnectAddress24Characters"), [](Row& r) { r.padTo = 24; }),
              kIpText),
      refused(with(connectRow("ConnectAddress40Characters"), [](Row& r) { r.padTo = 40; }),
              kIpText),
      accepted(with(connectRow("ConnectAddress23Characters"), [](Row& r) { r.padTo = 23; })),

      // Command: null pointers, first character, length, time limits.
      refused(commandRow("CommandNull", nullptr), kInvalidCommand, kCovered),
      refused(with(commandRow("CommandNullMessage", "status"), [](Row& r) { r.message = false; }),
              nullptr, kCovered),
      refused(
          with(commandRow("CommandEveryPointerNull", nullptr), [](Row& r) { r.message = false; }),
          nullptr),
      refused(commandRow("CommandEmpty", ""), kInvalidCommand, kCovered),
      refused(commandRow("CommandCapital", "Status"), kInvalidCommand, kCovered),
      refused(commandRow("CommandLeadingBlank", " status"), kInvalidCommand),
      refused(commandRow("CommandWithCr", "status\rreboot"), kInvalidCommand),
      refused(commandRow("CommandWithLf", "status\n"), kInvalidCommand),
      refused(commandRow("CommandWithTab", "echo\tx"), kInvalidCommand),
      refused(commandRow("CommandWithDelete", "echo \x7f"), kInvalidCommand),
      refused(commandRow("Command29", kCommand29.c_str()), kCommandTooLong, kCovered),
      accepted(commandRow("Command28", kCommand28.c_str())),
      refused(with(commandRow("CommandTimeoutMin", "status"), [](Row& r) { r.timeout = INT_MIN; }),
              kTimeoutText),
      refused(with(commandRow("CommandTimeoutInfinite", "status"),
                   [](Row& r) { r.timeout = CAMERA_INFINITE; }),
              kTimeoutText, kCovered),
      refused(with(commandRow("CommandTimeout0", "status"), [](Row& r) { r.timeout = 0; }),
              kTimeoutText),
      refused(with(commandRow("CommandTimeout1999", "status"), [](Row& r) { r.timeout = 1999; }),
              kTimeoutText, kCovered),
      accepted(with(commandRow("CommandTimeout2000", "status"), [](Row& r) { r.timeout = 2000; })),
      accepted(
          with(commandRow("CommandTimeoutMax", "status"), [](Row& r) { r.timeout = INT_MAX; })),
      refused(with(commandRow("AcquisitionTimeout1999", "acq"), [](Row& r) { r.timeout = 1999; }),
              kTimeoutOrInfiniteText),
      refused(with(commandRow("AcquisitionTimeout0", "acq"), [](Row& r) { r.timeout = 0; }),
              kTimeoutOrInfiniteText),
      accepted(with(commandRow("AcquisitionTimeoutInfinite", "acq"),
                    [](Row& r) { r.timeout = CAMERA_INFINITE; })),
      refused(with(commandRow("WarningResetTimeout1999", "reset_warn"),
                   [](Row& r) { r.timeout = 1999; }),
              kTimeoutText),

      // Disconnect: null pointers and time limits. A null status pointer is tolerated.
      accepted(with(disconnectRow("DisconnectNullStatus"), [](Row& r) { r.wsa = false; })),
      refused(with(disconnectRow("DisconnectNullMessage"), [](Row& r) { r.message = false; }),
              nullptr),
      refused(with(disconnectRow("DisconnectEveryPointerNull"),
                   [](Row& r) {
                     r.wsa = false;
                     r.message = false;
                   }),
              nullptr, kCovered),
      refused(with(disconnectRow("DisconnectTimeoutMin"), [](Row& r) { r.timeout = INT_MIN; }),
              kTimeoutText),
      refused(with(disconnectRow("DisconnectTimeoutInfinite"),
                   [](Row& r) { r.timeout = CAMERA_INFINITE; }),
              kTimeoutText),
      refused(with(disconnectRow("DisconnectTimeout0"),
                   [](Row& r) {
                     r.timeout = 0;
                     r.racesWithSession = true;
                   }),
              kTimeoutText),
      refused(with(disconnectRow("DisconnectTimeout1999"), [](Row& r) { r.timeout = 1999; }),
              kTimeoutText),
      accepted(with(disconnectRow("DisconnectTimeout2000"), [](Row& r) { r.timeout = 2000; })),
      accepted(with(disconnectRow("DisconnectTimeoutMax"), [](Row& r) { r.timeout = INT_MAX; })),
  };
}

struct Case {
  Row row;
  Context context;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.row.name << " " << contextName(c.context);
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Row& row : rows()) {
    for (const Context context : {Context::None, Context::Ready, Context::Left}) {
      if (context == Context::None && row.coveredWithoutSession) continue;
      out.push_back({row, context});
    }
  }
  return out;
}

struct Expected {
  int code;
  const char* text;  // exact; nullptr: not compared (none written, or the camera's text)
  // Another outcome that may come instead.
  int otherCode = 0;
  const char* otherText = nullptr;
};

Expected expectedFor(const Row& row, Context context) {
  if (row.call == Call::Connect && context == Context::Ready) {
    // The first check decides.
    return {CAMERA_ERR_ILLEGAL_CALL, row.message ? kIllegalCall : nullptr};
  }
  if (row.racesWithSession && context != Context::None) {
    return {row.code, row.text, CAMERA_ERR_TIMEOUT, kForceDisconnected};
  }
  if (!row.accepted) return {row.code, row.text};
  switch (row.call) {
    case Call::Connect: return {CAMERA_OK, nullptr};  // a left session is ended first
    case Call::Command:
      return context == Context::Ready ? Expected{CAMERA_OK, nullptr}
                                       : Expected{CAMERA_ERR_NOT_READY, kNotReady};
    case Call::Disconnect:
      return context == Context::None ? Expected{CAMERA_ERR_NOT_READY, kNoSession}
                                      : Expected{CAMERA_OK, nullptr};
  }
  return {CAMERA_OK, nullptr};
}

class BadInput : public CameraTest, public testing::WithParamInterface<Case> {
 protected:
  // A camera that accepts the row's credentials.
  static camsim::Scenario cameraFor(const Row& row) {
    camsim::Scenario scenario = healthy();
    if (row.call == Call::Connect && row.accepted) {
      scenario.login = row.login;
      scenario.password = row.password;
    }
    return scenario;
  }

  std::string addressFor(const Row& row) const {
    std::string ip = row.ip;
    const size_t here = ip.find('@');
    if (here != std::string::npos) ip.replace(here, 1, address_);
    if (ip.size() < row.padTo) ip.append(row.padTo - ip.size(), ' ');
    return ip;
  }

  int call(const Row& row) {
    char* const message = row.message ? message_ : nullptr;
    int* const wsa = row.wsa ? &wsa_ : nullptr;
    switch (row.call) {
      case Call::Connect: {
        const std::string ip = row.ip != nullptr ? addressFor(row) : std::string();
        return _camera_connect(row.ip != nullptr ? ip.c_str() : nullptr, row.port, wsa, message,
                               row.login, row.password, row.timeout);
      }
      case Call::Command: return _camera_cmd(row.command, message, row.timeout);
      case Call::Disconnect: return _camera_disconnect(wsa, message, row.timeout);
    }
    return 0;
  }
};

TEST_P(BadInput, GetsItsCodeAndTextAndTouchesNoSession) {
  const Row& row = GetParam().row;
  const Context context = GetParam().context;
  camsim::Scenario before = context == Context::None ? cameraFor(row) : healthy();
  // Without app_main, connect fails at the shell and leaves its session in place.
  before.appMissing = context == Context::Left;
  camsim::Server& camera = startCamera(before);
  if (context == Context::Ready) {
    ASSERT_EQ(connect(), 0) << message();
  } else if (context == Context::Left) {
    ASSERT_EQ(connect(), CAMERA_ERR_WAIT_SEQUENCE) << message();
    ASSERT_TRUE(camera::sessionExists(camera::defaultSession()));
    camera.setScenario(cameraFor(row));
  }
  const size_t connectionsBefore = camera.connectionCount();
  const size_t linesBefore = camera.lines().size();
  // Warnings counted earlier: only an accepted "reset_warn" may clear them.
  constexpr int kWarningsBefore = 7;
  camera::defaultSession().state.warningCount.store(kWarningsBefore);

  const Expected expected = expectedFor(row, context);
  std::memset(message_, 'x', sizeof message_ - 1);
  message_[sizeof message_ - 1] = '\0';
  wsa_ = -12345;
  const int code = call(row);
  const bool other = expected.otherText != nullptr && code == expected.otherCode;
  EXPECT_EQ(code, other ? expected.otherCode : expected.code) << message();
  if (const char* const text = other ? expected.otherText : expected.text; text != nullptr) {
    EXPECT_STREQ(message_, text);
  } else if (row.message) {
    EXPECT_EQ(message().rfind("Error", 0), std::string::npos) << message();
  }
  EXPECT_EQ(camera::defaultSession().state.warningCount.load(), kWarningsBefore);

  if (row.call == Call::Disconnect) {
    // Disconnect ends whatever session there was, refused arguments or not.
    expectNothingLeft();
    if (context != Context::None) {
      EXPECT_TRUE(camera.waitForClose(0, std::chrono::seconds(5)));
      if (row.wsa) {
        EXPECT_EQ(wsa_, 0) << "clean-up result";
      }
    } else if (row.wsa) {
      EXPECT_EQ(wsa_, -12345) << "no session, no network clean-up";
    }
    expectRecovery();
    return;
  }

  if (expected.code == CAMERA_OK && row.call == Call::Connect) {
    // An accepted connect: a session of its own on a new connection.
    EXPECT_EQ(camera.connectionCount(), connectionsBefore + 1);
    if (context == Context::Left) {
      EXPECT_TRUE(camera.waitForClose(0, std::chrono::seconds(5))) << "the left session ended";
    }
    ASSERT_TRUE(camera.waitForLines(1, std::chrono::seconds(5)));
    EXPECT_EQ(camera.lines().at(0), row.login) << "the login line as given";
    ASSERT_EQ(disconnect(), 0) << message();
    expectRecovery();
    return;
  }
  if (expected.code == CAMERA_ERR_NOT_READY) {
    // An accepted command without a ready session: refused, and a left session is ended.
    expectNothingLeft();
    expectRecovery();
    return;
  }

  // Refused (or an accepted command on the ready session): no new connection, and the
  // session is as it was.
  if (row.call == Call::Connect) {
    EXPECT_EQ(wsa_, -12345) << "the checks do not start the network stack";
  }
  EXPECT_EQ(camera.connectionCount(), connectionsBefore);
  switch (context) {
    case Context::None: expectNothingLeft(); break;
    case Context::Ready:
      if (expected.code != CAMERA_OK) {
        EXPECT_EQ(camera.lines().size(), linesBefore) << "nothing sent to the camera";
      }
      EXPECT_EQ(camera::defaultSession().state.cameraReady.load(), 1);
      EXPECT_EQ(command("status"), 0) << message();
      EXPECT_TRUE(contains(message(), "sensor: ready")) << message();
      ASSERT_EQ(disconnect(), 0) << message();
      break;
    case Context::Left:
      EXPECT_TRUE(camera::sessionExists(camera::defaultSession()));
      EXPECT_EQ(camera::defaultSession().state.cameraReady.load(), 0);
      EXPECT_EQ(testsupport::libraryThreadsSettled(2), 2);
      EXPECT_FALSE(camera.closed(0));
      EXPECT_EQ(camera.lines().size(), linesBefore) << "nothing sent to the camera";
      ASSERT_EQ(disconnect(), 0) << message();
      break;
  }
  expectRecovery();
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.row.name) + "_" +
                                  contextName(info.param.context);
                         });

}  // namespace
