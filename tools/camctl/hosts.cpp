#include "hosts.h"

#include <fstream>
#include <iostream>
#include <set>

namespace camctl {

namespace {

constexpr const char* kBlanks = " \t\r";

}  // namespace

bool readHosts(std::istream& in, const std::string& name, std::vector<std::string>& hosts,
               std::string& error) {
  bool found = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const auto first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos) continue;
    const auto last = line.find_last_not_of(kBlanks);
    const std::string address = line.substr(first, last + 1 - first);
    if (address.find_first_of(kBlanks) != std::string::npos) {
      error =
          name + " line " + std::to_string(number) + ": one address a line, not '" + address + "'";
      return false;
    }
    hosts.push_back(address);
    found = true;
  }
  if (!found) {
    error = "no camera address in " + name;
    return false;
  }
  return true;
}

bool readHostsFile(const std::string& path, std::vector<std::string>& hosts, std::string& error) {
  if (path == "-") return readHosts(std::cin, "standard input (--hosts -)", hosts, error);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read camera addresses from '" + path + "'";
    return false;
  }
  return readHosts(in, "'" + path + "'", hosts, error);
}

std::string firstRepeated(const std::vector<std::string>& hosts) {
  std::set<std::string> seen;
  for (const auto& h : hosts) {
    if (!seen.insert(h).second) return h;
  }
  return {};
}

}  // namespace camctl
