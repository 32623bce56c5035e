// The cameras' addresses: --host given once or more, and --hosts FILE, one address a line.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace camctl {

// Appends the addresses of a hosts list: one a line; blank lines, lines starting with #
// and the rest of a line after # are skipped; spaces, tabs and a CR at the line's ends
// are not part of the address. `name` names the list in errors. False (with `error`) for
// a line holding more than one word, or a list without any address.
bool readHosts(std::istream& in, const std::string& name, std::vector<std::string>& hosts,
               std::string& error);

// As readHosts, from the file at `path` ("-": standard input).
bool readHostsFile(const std::string& path, std::vector<std::string>& hosts, std::string& error);

// The first address given more than once, or "".
std::string firstRepeated(const std::vector<std::string>& hosts);

}  // namespace camctl
