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
// - silence: the waited prompt never comes (CAMERA_ERR_TIMEOUT); the login phases before
//   the app prompt tear the session down, the app phase and a command return at once;
//   disconnect forces.
// - close: the receive worker ends with -301: connect and command report it
//   (CAMERA_ERR_THREAD_RETURNED), and disconnect sees it at once (CAMERA_ERR_NOT_READY, the
//   connection-closed text); after "exit" a close is what is expected (CAMERA_OK).
// - flood and IAC storm (10000 bytes): in login mode the receive budget of 6400 bytes covers
//   the whole dialogue up to the first app prompt, and past it the receive worker ends with
//   -302. A response keeps what fits and still ends at its prompt (CAMERA_OK, the text cut).
// - drip: prompts are searched in the text received since the last prompt, so a dripped
//   prompt is found in every phase.
// - NUL storm: the zero bytes are dropped; harmless.
// - unclosed sub-negotiation: everything after it goes to the terminal-type sink, is neither
//   stored nor searched, and no prompt is seen again (CAMERA_ERR_TIMEOUT).
// - unknown options by the hundred: refused one by one; harmless.
constexpr bool kLeft = true, kGone = false;

// One fault's outcome in a phase: the call's code and text, the session afterwards and, for
// a session left in place, disconnect's result.
struct Outcome {
  Fault fault;
  int code;
  const char* text;
  bool sessionLeft;
  int cleanupCode = CAMERA_OK;
};

std::vector<HostileCase> table() {
  std::vector<HostileCase> rows;
  const auto add = [&rows](Phase phase, std::initializer_list<Outcome> outcomes) {
    for (const Outcome& o : outcomes)
      rows.push_back({phase, o.fault, o.code, o.text, o.sessionLeft, o.cleanupCode});
  };
  for (const Phase phase : {Phase::Negotiation, Phase::Login, Phase::Password, Phase::Shell}) {
    add(phase,  // connect, before app_main starts
        {{Fault::Silence, CAMERA_ERR_TIMEOUT, kTimedOut, kGone},
         {Fault::Close, CAMERA_ERR_THREAD_RETURNED, kConnectClosed, kGone},
         {Fault::Flood, CAMERA_ERR_THREAD_RETURNED, kBudgetExceeded, kGone},
         {Fault::Drip, CAMERA_OK, nullptr, kLeft},
         {Fault::NulStorm, CAMERA_OK, nullptr, kLeft},
         {Fault::IacStorm, CAMERA_ERR_THREAD_RETURNED, kBudgetExceeded, kGone},
         {Fault::UnclosedSubneg, CAMERA_ERR_TIMEOUT, kTimedOut, kGone},
         {Fault::UnknownOptions, CAMERA_OK, nullptr, kLeft}});
  }
  add(Phase::AppStart,  // connect, app_main starting
      {{Fault::Silence, CAMERA_ERR_TIMEOUT, kTimedOut, kLeft, CAMERA_ERR_TIMEOUT},
       {Fault::Close, CAMERA_ERR_THREAD_RETURNED, kConnectClosed, kGone},
       {Fault::Flood, CAMERA_ERR_THREAD_RETURNED, kBudgetExceeded, kGone},
       {Fault::Drip, CAMERA_OK, nullptr, kLeft},
       {Fault::NulStorm, CAMERA_OK, nullptr, kLeft},
       {Fault::IacStorm, CAMERA_ERR_THREAD_RETURNED, kBudgetExceeded, kGone},
       {Fault::UnclosedSubneg, CAMERA_ERR_TIMEOUT, kTimedOut, kLeft, CAMERA_ERR_TIMEOUT},
       {Fault::UnknownOptions, CAMERA_OK, nullptr, kLeft}});
  add(Phase::Command,  // a command
      {{Fault::Silence, CAMERA_ERR_TIMEOUT, kTimedOut, kLeft, CAMERA_ERR_TIMEOUT},
       {Fault::Close, CAMERA_ERR_THREAD_RETURNED, kCommandClosed, kGone},
       {Fault::Flood, CAMERA_OK, nullptr, kLeft},
       {Fault::Drip, CAMERA_OK, nullptr, kLeft},
       {Fault::NulStorm, CAMERA_OK, nullptr, kLeft},
       {Fault::IacStorm, CAMERA_OK, nullptr, kLeft},
       {Fault::UnclosedSubneg, CAMERA_ERR_TIMEOUT, kTimedOut, kLeft, CAMERA_ERR_TIMEOUT},
       {Fault::UnknownOptions, CAMERA_OK, nullptr, kLeft}});
  add(Phase::Bye,  // disconnect, quitting app_main
      {{Fault::Silence, CAMERA_ERR_TIMEOUT, kForceClosed, kGone},
       {Fault::Close, CAMERA_ERR_NOT_READY, kDisconnectClosed, kGone},
       {Fault::Flood, CAMERA_OK, nullptr, kGone},
       {Fault::Drip, CAMERA_OK, nullptr, kGone},
       {Fault::NulStorm, CAMERA_OK, nullptr, kGone},
       {Fault::IacStorm, CAMERA_OK, nullptr, kGone},
       {Fault::UnclosedSubneg, CAMERA_ERR_TIMEOUT, kForceClosed, kGone},
       {Fault::UnknownOptions, CAMERA_OK, nullptr, kGone}});
  add(Phase::Exit,  // disconnect, logging out
      {{Fault::Silence, CAMERA_ERR_TIMEOUT, kForceDisconnected, kGone},
       {Fault::Close, CAMERA_OK, nullptr, kGone},
       {Fault::Flood, CAMERA_OK, nullptr, kGone},
       {Fault::Drip, CAMERA_OK, nullptr, kGone},
       {Fault::NulStorm, CAMERA_OK, nullptr, kGone},
       {Fault::IacStorm, CAMERA_OK, nullptr, kGone},
       {Fault::UnclosedSubneg, CAMERA_OK, nullptr, kGone},
       {Fault::UnknownOptions, CAMERA_OK, nullptr, kGone}});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCamera, testing::ValuesIn(table()), caseName);

}  // namespace
