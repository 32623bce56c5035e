// The fault phases' names and the named scenarios of the camsim executable.
#include "camsim.h"

#include <functional>
#include <utility>

namespace camsim {

std::string_view phaseName(Phase p) {
  switch (p) {
    case Phase::None: return "none";
    case Phase::Any: return "any";
    case Phase::Negotiation: return "negotiation";
    case Phase::Login: return "login";
    case Phase::Password: return "password";
    case Phase::Shell: return "shell";
    case Phase::AppStart: return "app-start";
    case Phase::Command: return "command";
    case Phase::Bye: return "bye";
    case Phase::Exit: return "exit";
  }
  return "?";
}

const std::vector<NamedScenario>& namedScenarios() {
  static const std::vector<NamedScenario> all = [] {
    std::vector<NamedScenario> v;
    const auto add = [&v](std::string name, std::string description,
                          std::function<void(Scenario&)> f) {
      v.push_back(NamedScenario{std::move(name), std::move(description), std::move(f)});
    };
    add("healthy", "a well-behaved camera", [](Scenario&) {});
    const auto split = [&add](const std::string& name, const std::string& marker, std::size_t at) {
      add(name, "\"" + marker + "\" split after " + std::to_string(at) + " byte(s) into two sends",
          [marker, at](Scenario& s) {
            s.splitMarker = marker;
            s.splitOffset = at;
          });
    };
    split("split-prompt", "OK>", 1);
    split("split-login", "login:", 3);
    split("split-password", "Password:", 4);
    split("split-shell", "~ #", 1);
    split("split-error", "Error", 3);
    split("split-sigterm", "SIGTERM", 3);
    add("drip", "every byte in its own send", [](Scenario& s) { s.dripAt = Phase::Any; });
    add("drip-negotiation", "telnet negotiation byte by byte",
        [](Scenario& s) { s.dripAt = Phase::Negotiation; });
    add("nul", "NUL after every CR", [](Scenario& s) { s.nulAfterCrAt = Phase::Any; });
    add("nul-storm", "10000 NULs before each command answer", [](Scenario& s) {
      s.nulStormAt = Phase::Command;
      s.nulStormBytes = 10000;
    });
    add("iac", "escaped 255 data byte (IAC IAC) before every CR",
        [](Scenario& s) { s.iacInTextAt = Phase::Any; });
    add("iac-storm", "5000 x IAC NOP before the login prompt",
        [](Scenario& s) { s.iacNopStormAt = Phase::Login; });
    add("unknown-options", "300 requests for unknown options at connection start",
        [](Scenario& s) { s.unknownOptionsAt = Phase::Negotiation; });
    add("unclosed-sb", "IAC SB never closed before the login prompt",
        [](Scenario& s) { s.unclosedSubnegAt = Phase::Login; });
    add("separate-prompt", "every prompt in its own send after a pause",
        [](Scenario& s) { s.separatePromptAt = Phase::Any; });
    add("keep-open", "connection left open after exit",
        [](Scenario& s) { s.keepOpenAfterExit = true; });
    add("app-missing", "the shell has no app_main", [](Scenario& s) { s.appMissing = true; });
    add("refuse-password", "right password refused once",
        [](Scenario& s) { s.refuseCorrectPassword = 1; });
    add("refuse-password-always", "right password always refused",
        [](Scenario& s) { s.refuseCorrectPassword = 1 << 30; });
    add("ttype-early", "SB TERMINAL-TYPE SEND before the client agrees",
        [](Scenario& s) { s.terminalTypeEarly = true; });
    const Phase phases[] = {Phase::Negotiation, Phase::Login,   Phase::Password, Phase::Shell,
                            Phase::AppStart,    Phase::Command, Phase::Bye,      Phase::Exit};
    for (const Phase p : phases) {
      const std::string n(phaseName(p));
      add("delay-" + n, "2 s pause before answering at " + n, [p](Scenario& s) { s.delayAt = p; });
      add("silent-" + n, "silence from " + n + " on, connection kept open",
          [p](Scenario& s) { s.silentAt = p; });
      add("close-" + n, "connection closed at " + n, [p](Scenario& s) { s.closeAt = p; });
      add("flood-" + n, "10000 bytes of filler before answering at " + n,
          [p](Scenario& s) { s.floodAt = p; });
    }
    return v;
  }();
  return all;
}

bool applyNamedScenario(std::string_view name, Scenario& scenario) {
  for (const auto& n : namedScenarios()) {
    if (n.name == name) {
      n.apply(scenario);
      return true;
    }
  }
  return false;
}

}  // namespace camsim
