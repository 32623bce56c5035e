// Command-line options of the camctl and camsim executables, GNU style: `-x VALUE` or
// `-xVALUE`, `--name VALUE` or `--name=VALUE`, `--` ends the options. Options are kept
// in the order given, so that repeated ones (camctl's -c and -f) keep their order.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct KnownOption {
  char shortName;        // 0 when the option has only a long name
  std::string longName;  // without the leading "--"
  bool takesValue;
};

struct ParsedOption {
  std::string name;  // the long name
  std::string value;
};

struct ParsedCommandLine {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;  // arguments that are not options
  std::string error;                  // empty unless the command line is malformed
  std::string unknownOption;          // the offending option's name (never its value)
};

// Parses args (without the program name). A lone "-" is an operand.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args,
                                   const std::vector<KnownOption>& known);

// The program's version line, e.g. "camctl (camera_control) 1.0.0".
std::string versionLine(const std::string& program);

}  // namespace tools
