// camsim: a simulated camera behind a real TCP telnet server on port 23.
//
// Session as the camera plays it:
//   connect   -> telnet negotiation (IAC DO TERMINAL-TYPE, WILL ECHO, WILL SGA,
//                DO NAWS; SB TERMINAL-TYPE SEND once the client agrees), banner,
//                "login: "
//   login     -> "Password: "; right credentials -> motd and shell prompt "~ # ",
//                wrong -> "\r\nLogin incorrect\r\n" and "login: " again
//   shell     -> "app_main" starts the app (start-up text, with the camera's name when it
//                has one, then "OK> ");
//                "exit" -> "logout\r\n" and close; others -> "sh: X: not found"
//   app_main  -> commands below, each answered and followed by the prompt
//                ("OK> ", "ENG> " or "FACT> ")
// Typed characters are echoed while the client has agreed to ECHO (never the
// password). A line ends at CR, CR LF, CR NUL or LF.
//
// app_main commands:
//   help            list of commands
//   status          multi-line status text
//   version         one line
//   err N           "Error N: simulated error"      (N: any integer text)
//   warn N          "Warning N: simulated warning"
//   warnings K      K lines each containing "warning:"
//   eng|fact|normal switch the prompt to "ENG> " / "FACT> " / "OK> "
//   sigterm         a line with "SIGTERM", then after Scenario::sigtermPause (a
//                   separate send) the shell prompt: the app is gone
//   bye | rc bye    "app_main: bye", then the shell prompt
//   flood N         N bytes of filler text (no markers), then the prompt
//   acq [N]         after Scenario::acqDelay, N (default 1) frame lines
//   echo TEXT       TEXT, then the prompt
//   (empty line)    the prompt again
//   anything else   "Error 1: unknown command"
//
// Usage in a test:
//   camsim::Scenario sc;
//   sc.password = "secret";
//   sc.splitMarker = "OK>";                       // "O" | "K>" in two sends
//   camsim::Server sim(camsim::loopbackAddressFor(testName), sc);
//   ... run the client against sim.address():23 ...
//   sim.waitForClose(0, 5s);
//   EXPECT_EQ(sim.lines(0), (std::vector<std::string>{"root", "secret", "app_main", ...}));
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

inline constexpr std::uint16_t kTelnetPort = 23;

// What camsim is sending when a fault applies. Negotiation: opening telnet
// commands and banner. Login: each "login: " prompt (with "Login incorrect"
// before a repeat). Password: the "Password: " prompt. Shell: the motd and
// prompt after login, and answers to shell commands. AppStart: the app_main
// start-up text and first prompt. Command: answers to app commands. Bye: the
// answer to "bye" / "rc bye". Exit: the answer to "exit".
// None disables a fault; Any applies it to every phase.
// Echo of typed characters belongs to the phase of what is being typed
// (Command for app commands); only drip and split apply to it. Telnet answers
// to the client's requests go out whole, except while silent or closed.
enum class Phase { None, Any, Negotiation, Login, Password, Shell, AppStart, Command, Bye, Exit };

// Lower-case name used by scenario names ("app-start" for AppStart).
std::string_view phaseName(Phase p);

struct Scenario {
  // Credentials the camera accepts. There is no default password: set one.
  std::string login = "root";
  std::string password;

  // The camera's name, for a host that talks to several: when set, app_main's start-up text
  // has a line "camera name: NAME" and "status" a line "  name: NAME".
  std::string name;

  // Behaviour.
  bool appMissing = false;         // shell answers "sh: app_main: not found"
  int refuseCorrectPassword = 0;   // refuse the right credentials this many times
                                   // (per connection)
  bool keepOpenAfterExit = false;  // "logout" but leave the connection open
  bool terminalTypeEarly = false;  // SB TERMINAL-TYPE SEND without waiting for WILL
  int terminalTypeRequests = 1;    // SEND requests in all (each after an answer)
  std::chrono::milliseconds sigtermPause{300};
  std::chrono::milliseconds acqDelay{500};

  // Faults. Each *At field names the phase it applies to.
  std::string splitMarker;      // split each occurrence of this text ...
  std::size_t splitOffset = 1;  // ... before this byte of it ...
  Phase splitAt = Phase::Any;   // ... in this phase, with a pause between
  std::chrono::milliseconds splitPause{50};

  Phase dripAt = Phase::None;  // every byte a separate send
  std::chrono::milliseconds dripPause{2};

  Phase nulAfterCrAt = Phase::None;  // NUL after every CR of the text
  Phase nulStormAt = Phase::None;    // nulStormBytes NULs before the answer
  std::size_t nulStormBytes = 1000;

  Phase iacInTextAt = Phase::None;    // data byte 255 (IAC IAC) before every CR
  Phase iacNopStormAt = Phase::None;  // iacNopStormCount x IAC NOP before the answer
  std::size_t iacNopStormCount = 5000;
  Phase unclosedSubnegAt = Phase::None;  // IAC SB <option> ... never closed (later
                                         // TERMINAL-TYPE SEND requests withheld)
  unsigned char unclosedSubnegOption = 24;
  Phase unknownOptionsAt = Phase::None;  // unknownOptionsCount x IAC DO/WILL <unknown>
  std::size_t unknownOptionsCount = 300;

  Phase delayAt = Phase::None;  // wait before answering
  std::chrono::milliseconds delay{2000};
  Phase silentAt = Phase::None;  // from this answer on send nothing at all
                                 // (not even telnet), keep reading
  Phase closeAt = Phase::None;   // close instead of answering (FIN, then
                                 // read on until the client closes)
  Phase floodAt = Phase::None;   // floodBytes of filler before the answer
  std::size_t floodBytes = 10000;
  Phase separatePromptAt = Phase::None;  // prompt in its own send after a pause
  std::chrono::milliseconds separatePromptPause{100};
};

// Named fault set for the executable; apply() changes knobs only, never the
// credentials.
struct NamedScenario {
  std::string name;
  std::string description;
  std::function<void(Scenario&)> apply;
};
const std::vector<NamedScenario>& namedScenarios();
bool applyNamedScenario(std::string_view name, Scenario& scenario);

// The app_main command list as printed by "help" and camsim --help.
std::string_view appCommandHelp();

// Deterministic 127.x.y.z (x, y, z in 1..254) from a hash of name, so tests
// running in parallel each bind their own address.
std::string loopbackAddressFor(std::string_view name);

// Receives log lines (-v): what is received and sent, escaped, telnet commands
// shown symbolically, the password masked. Called from session threads.
using Logger = std::function<void(const std::string&)>;

// What a Server keeps of its connections. Everything: the recording read by the accessors
// below, for tests. Nothing: for a camera that serves for hours (the executable, a
// benchmark), whose recordings would grow with every byte; only connectionCount() and
// waitForConnections() answer, and a finished connection is forgotten.
enum class Keep { Everything, Nothing };

class Server {
 public:
  // Index meaning "the most recent connection".
  static constexpr std::size_t kLast = static_cast<std::size_t>(-1);

  // Binds ipv4:23 and serves in background threads until destroyed: one thread accepts,
  // one more serves each open connection. Throws std::runtime_error if the address cannot
  // be bound (with the fixes for a privileged port).
  Server(std::string ipv4, Scenario scenario, Logger logger = {}, Keep keep = Keep::Everything);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Applies to connections accepted afterwards.
  void setScenario(Scenario scenario);
  const std::string& address() const;

  // Recording (Keep::Everything). connection is 0-based in accept order; kLast is the
  // newest. With no such connection the results are empty / false.
  std::size_t connectionCount() const;                         // connections accepted so far
  std::string received(std::size_t connection = kLast) const;  // raw bytes in
  // Raw bytes out, recorded just before they are handed to send(); sends()
  // keeps one entry per send call (to check how output was split).
  std::string sent(std::size_t connection = kLast) const;
  std::vector<std::string> sends(std::size_t connection = kLast) const;
  // Data lines, telnet removed, each ended by CR, CR LF, CR NUL or LF
  // (e.g. "exit\r\r" gives "exit" and "").
  std::vector<std::string> lines(std::size_t connection = kLast) const;
  std::vector<std::string> telnetCommands(std::size_t connection = kLast) const;  // raw IAC ...
  // e.g. "got WILL 24", "got DO 1", "got WONT 31", "terminal type ANSI",
  // "login ok", "login incorrect", "silent", "closed by camsim".
  std::vector<std::string> observations(std::size_t connection = kLast) const;
  std::vector<std::string> protocolErrors(std::size_t connection = kLast) const;
  std::vector<std::string> terminalTypes(std::size_t connection = kLast) const;
  bool closed(std::size_t connection = kLast) const;
  bool clientClosedFirst(std::size_t connection = kLast) const;

  // Wait (without polling) until the condition holds or the time is up.
  bool waitForConnections(std::size_t n, std::chrono::milliseconds timeout) const;
  bool waitForClose(std::size_t connection, std::chrono::milliseconds timeout) const;
  bool waitForLines(std::size_t n, std::chrono::milliseconds timeout,
                    std::size_t connection = kLast) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace camsim
