#include "command_line.h"

namespace tools {

namespace {

const KnownOption* findLong(const std::vector<KnownOption>& known, const std::string& name) {
  for (const auto& s : known) {
    if (s.longName == name) return &s;
  }
  return nullptr;
}

const KnownOption* findShort(const std::vector<KnownOption>& known, char name) {
  for (const auto& s : known) {
    if (s.shortName != 0 && s.shortName == name) return &s;
  }
  return nullptr;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args,
                                   const std::vector<KnownOption>& known) {
  ParsedCommandLine out;
  const auto fail = [&out](const std::string& unknown, const std::string& message) {
    out.unknownOption = unknown;
    out.error = message;
    return out;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.operands.insert(out.operands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      out.operands.push_back(a);
      continue;
    }
    const KnownOption* option = nullptr;
    std::string shown;     // how the option is named in messages
    std::string attached;  // a value given in the same argument
    bool hasAttached = false;
    if (a[1] == '-') {
      const auto eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      shown = "--" + name;
      option = findLong(known, name);
      if (option == nullptr) return fail(shown, "unknown option '" + shown + "'");
      if (eq != std::string::npos) {
        if (!option->takesValue) return fail({}, "option '" + shown + "' takes no value");
        attached = a.substr(eq + 1);
        hasAttached = true;
      }
    } else {
      shown = a.substr(0, 2);
      option = findShort(known, a[1]);
      if (option == nullptr) return fail(shown, "unknown option '" + shown + "'");
      if (a.size() > 2) {
        if (!option->takesValue) return fail({}, "option '" + shown + "' takes no value");
        attached = a.substr(2);
        hasAttached = true;
      }
    }
    ParsedOption parsed{option->longName, {}};
    if (option->takesValue) {
      if (hasAttached) {
        parsed.value = attached;
      } else if (i + 1 < args.size()) {
        parsed.value = args[++i];
      } else {
        return fail({}, "option '" + shown + "' needs a value");
      }
    }
    out.options.push_back(std::move(parsed));
  }
  return out;
}

std::string versionLine(const std::string& program) {
  return program + " (camera_control) " CAMERA_TOOLS_VERSION;
}

}  // namespace tools
