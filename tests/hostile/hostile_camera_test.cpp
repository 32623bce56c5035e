// A hostile camera in every phase of a session: each fault in each phase, the call of that
// phase returns its code within a bounded multiple of its time limit, leaves nothing behind
// once the session is ended, and a healthy camera is served again afterwards.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "expected_texts.h"

namespace {

using camsim::Phase;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kLimit = 2000;  // every call's time limit
// A call waits at most a few times its limit (a prompt wait, then a teardown's wait).
constexpr milliseconds kBound(3 * kLimit + 1000);

enum class Fault {
  Silence,
  Close,
  Flood,
  Drip,
  NulStorm,
  IacStorm,
  UnclosedSubneg,
  UnknownOptions,
};

const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::Silence: return "Silence";
    case Fault::Close: return "Close";
    case Fault::Flood: return "Flood";
    case Fault::Drip: return "Drip";
    case Fault::NulStorm: return "NulStorm";
    case Fault::IacStorm: return "IacStorm";
    case Fault::UnclosedSubneg: return "UnclosedSubneg";
    case Fault::UnknownOptions: return "UnknownOptions";
  }
  return "?";
}

const char* phaseLabel(Phase phase) {
  switch (phase) {
    case Phase::Negotiation: return "Negotiation";
    case Phase::Login: return "Login";
    case Phase::Password: return "Password";
    case Phase::Shell: return "Shell";
    case Phase::AppStart: return "AppStart";
    case Phase::Command: return "Command";
    case Phase::Bye: return "Bye";
    case Phase::Exit: return "Exit";
    default: return "?";
  }
}

bool isLoginPhase(Phase phase) {
  return phase == Phase::Login || phase == Phase::Password || phase == Phase::Shell ||
         phase == Phase::AppStart;
}

void applyFault(Fault fault, Phase phase, camsim::Scenario& s) {
  switch (fault) {
    case Fault::Silence: s.silentAt = phase; break;
    case Fault::Close: s.closeAt = phase; break;
    case Fault::Flood:
      s.floodAt = phase;
      s.floodBytes = 10000;
      break;
    case Fault::Drip:
      s.dripAt = phase;
      // The login prompts are only recognised whole within one received chunk: a slow
      // drip keeps them apart even when the test machine is loaded.
      if (isLoginPhase(phase)) s.dripPause = milliseconds(20);
      break;
    case Fault::NulStorm:
      s.nulStormAt = phase;
      s.nulStormBytes = 1000;
      break;
    case Fault::IacStorm:
      s.iacNopStormAt = phase;
      s.iacNopStormCount = 5000;
      break;
    case Fault::UnclosedSubneg: s.unclosedSubnegAt = phase; break;
    case Fault::UnknownOptions:
      s.unknownOptionsAt = phase;
      s.unknownOptionsCount = 300;
      break;
  }
}

// Exact messages.
constexpr const char* kConnectClosed =
    "Error -301: ORVEL_THREAD_CON_CLOSED; connection closed by camera, please reconnect.\n"
    "Thread return code: -301\n";
constexpr const char* kCommandClosed =
    "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; connection closed by camera, please "
    "reconnect.\nThread return code: -301\n";
constexpr const char* kDisconnectClosed =
    "Error -301: ORVEL_THREAD_CON_CLOSED; please make sure camera connection is not "
    "terminated, or simply reconnect the camera.\n";
constexpr const char* kBudgetExceeded =
    "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, please retry.\n"
    "Thread return code: -302\n";

struct HostileCase {
  Phase phase;
  Fault fault;
  int code;
  const char* text;  // exact message; nullptr: success, the camera's text
  bool sessionLeft;  // the call returned at once and left the session for disconnect
  int cleanupCode;   // disconnect's result for a session left in place
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << phaseLabel(c.phase) << " " << faultName(c.fault) << " -> " << c.code;
}

std::string caseName(const testing::TestParamInfo<HostileCase>& info) {
  return std::string(phaseLabel(info.param.phase)) + "_" + faultName(info.param.fault);
}

class HostileCamera : public CameraTest, public testing::WithParamInterface<HostileCase> {
 protected:
  // The call this phase belongs to: connect for the login phases, a command, disconnect for
  // bye and exit.
  int callForPhase(Phase phase) {
    switch (phase) {
      case Phase::Command: return command("status", kLimit);
      case Phase::Bye:
      case Phase::Exit: return disconnect(kLimit);
      default: return connect(kLimit);
    }
  }
};

TEST_P(HostileCamera, ReturnsItsCodeInTimeAndRecovers) {
  const HostileCase& c = GetParam();
  camsim::Scenario scenario = healthy();
  applyFault(c.fault, c.phase, scenario);
  startCamera(scenario);
  if (c.phase == Phase::Command || c.phase == Phase::Bye || c.phase == Phase::Exit) {
    ASSERT_EQ(connect(kLimit), 0) << message();  // the fault lies ahead
  }

  const auto started = Clock::now();
  const int code = callForPhase(c.phase);
  const auto took = Clock::now() - started;
  EXPECT_EQ(code, c.code) << message();
  if (c.text != nullptr) {
    EXPECT_STREQ(message_, c.text);
  } else {
    EXPECT_EQ(message().rfind("Error", 0), std::string::npos) << message();
  }
  EXPECT_LT(took, kBound);
  EXPECT_EQ(wsa_, 0) << "start-up or clean-up result";
  EXPECT_EQ(camera::sessionExists(camera::defaultSession()), c.sessionLeft);

  if (c.sessionLeft) {
    const auto cleanupStarted = Clock::now();
    EXPECT_EQ(disconnect(kLimit), c.cleanupCode) << message();
    EXPECT_LT(Clock::now() - cleanupStarted, kBound);
    EXPECT_EQ(wsa_, 0) << "disconnect stores the clean-up result";
  }
  expectNothingLeft();
  expectRecovery();
}

// Expected outcome of each phase and fault:
// - silence: the waited prompt never comes (-202); the login phases before the app prompt
//   tear the session down, the app phase and a command return at once; disconnect forces.
// - close: the receive worker ends with -301: connect and command report it (-303), and
//   disconnect sees it at once (-14, the connection-closed text); after "exit" a close is
//   what is expected (0).
// - flood and IAC storm (10000 bytes): in login mode the receive budget of 6400 bytes covers
//   the whole dialogue up to the first app prompt, and past it the receive worker ends with
//   -302. A response keeps what fits and still ends at its prompt (0, the text cut).
// - drip: prompts are searched in the text received since the last prompt, so a dripped
//   prompt is found in every phase.
// - NUL storm: the zero bytes are dropped; harmless.
// - unclosed sub-negotiation: everything after it goes to the terminal-type sink, is neither
//   stored nor searched, and no prompt is seen again (-202).
// - unknown options by the hundred: refused one by one; harmless.
constexpr bool kLeft = true, kGone = false;

std::vector<HostileCase> table() {
  std::vector<HostileCase> rows;
  for (const Phase phase : {Phase::Negotiation, Phase::Login, Phase::Password, Phase::Shell}) {
    rows.insert(rows.end(), {
                                {.phase = phase,
                                 .fault = Fault::Silence,
                                 .code = -202,
                                 .text = kTimedOut,
                                 .sessionLeft = kGone,
                                 .cleanupCode = 0},
                                {.phase = phase,
                                 .fault = Fault::Close,
                                 .code = -303,
                                 .text = kConnectClosed,
                                 .sessionLeft = kGone,
                                 .cleanupCode = 0},
                                {.phase = phase,
                                 .fault = Fault::Flood,
                                 .code = -303,
                                 .text = kBudgetExceeded,
                                 .sessionLeft = kGone,
                                 .cleanupCode = 0},
                                {.phase = phase,
                                 .fault = Fault::Drip,
                                 .code = 0,
                                 .text = nullptr,
                                 .sessionLeft = kLeft,
                                 .cleanupCode = 0},
                                {.phase = phase,
                                 .fault = Fault::NulStorm,
                                 .code = 0,
                                 .text = nullptr,
                                 .sessionLeft = kLeft,
                                 .cleanupCode = 0},
                                {.phase = phase,
                                 .fault = Fault::IacStorm,
                                 .code = -303,
                                 .text = kBudgetExceeded,
                                 .sessionLeft = kGone,
                                 .cleanupCode = 0},
                                {.phase = phase,
                                 .fault = Fault::UnclosedSubneg,
                                 .code = -202,
                                 .text = kTimedOut,
                                 .sessionLeft = kGone,
                                 .cleanupCode = 0},
                                {.phase = phase,
                                 .fault = Fault::UnknownOptions,
                                 .code = 0,
                                 .text = nullptr,
                                 .sessionLeft = kLeft,
                                 .cleanupCode = 0},
                            });
  }
  rows.insert(rows.end(), {
                              {.phase = Phase::AppStart,
                               .fault = Fault::Silence,
                               .code = -202,
                               .text = kTimedOut,
                               .sessionLeft = kLeft,
                               .cleanupCode = -202},
                              {.phase = Phase::AppStart,
                               .fault = Fault::Close,
                               .code = -303,
                               .text = kConnectClosed,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::AppStart,
                               .fault = Fault::Flood,
                               .code = -303,
                               .text = kBudgetExceeded,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::AppStart,
                               .fault = Fault::Drip,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},
                              {.phase = Phase::AppStart,
                               .fault = Fault::NulStorm,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},
                              {.phase = Phase::AppStart,
                               .fault = Fault::IacStorm,
                               .code = -303,
                               .text = kBudgetExceeded,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::AppStart,
                               .fault = Fault::UnclosedSubneg,
                               .code = -202,
                               .text = kTimedOut,
                               .sessionLeft = kLeft,
                               .cleanupCode = -202},
                              {.phase = Phase::AppStart,
                               .fault = Fault::UnknownOptions,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},

                              {.phase = Phase::Command,
                               .fault = Fault::Silence,
                               .code = -202,
                               .text = kTimedOut,
                               .sessionLeft = kLeft,
                               .cleanupCode = -202},
                              {.phase = Phase::Command,
                               .fault = Fault::Close,
                               .code = -303,
                               .text = kCommandClosed,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Command,
                               .fault = Fault::Flood,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},
                              {.phase = Phase::Command,
                               .fault = Fault::Drip,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},
                              {.phase = Phase::Command,
                               .fault = Fault::NulStorm,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},
                              {.phase = Phase::Command,
                               .fault = Fault::IacStorm,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},
                              {.phase = Phase::Command,
                               .fault = Fault::UnclosedSubneg,
                               .code = -202,
                               .text = kTimedOut,
                               .sessionLeft = kLeft,
                               .cleanupCode = -202},
                              {.phase = Phase::Command,
                               .fault = Fault::UnknownOptions,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kLeft,
                               .cleanupCode = 0},

                              {.phase = Phase::Bye,
                               .fault = Fault::Silence,
                               .code = -202,
                               .text = kForceClosed,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Bye,
                               .fault = Fault::Close,
                               .code = -14,
                               .text = kDisconnectClosed,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Bye,
                               .fault = Fault::Flood,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Bye,
                               .fault = Fault::Drip,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Bye,
                               .fault = Fault::NulStorm,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Bye,
                               .fault = Fault::IacStorm,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Bye,
                               .fault = Fault::UnclosedSubneg,
                               .code = -202,
                               .text = kForceClosed,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Bye,
                               .fault = Fault::UnknownOptions,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},

                              {.phase = Phase::Exit,
                               .fault = Fault::Silence,
                               .code = -202,
                               .text = kForceDisconnected,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Exit,
                               .fault = Fault::Close,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Exit,
                               .fault = Fault::Flood,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Exit,
                               .fault = Fault::Drip,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Exit,
                               .fault = Fault::NulStorm,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Exit,
                               .fault = Fault::IacStorm,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Exit,
                               .fault = Fault::UnclosedSubneg,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                              {.phase = Phase::Exit,
                               .fault = Fault::UnknownOptions,
                               .code = 0,
                               .text = nullptr,
                               .sessionLeft = kGone,
                               .cleanupCode = 0},
                          });
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCamera, testing::ValuesIn(table()), caseName);

}  // namespace
