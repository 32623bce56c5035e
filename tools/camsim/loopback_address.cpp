#include "camsim.h"

#include <cstdint>
#include <cstdlib>

namespace camsim {

std::string loopbackAddressFor(std::string_view name) {
  // CAMSIM_ADDRESS_SALT moves every address, so two checkouts can run the same suites at once.
  const char* salt = std::getenv("CAMSIM_ADDRESS_SALT");
  std::string salted = salt != nullptr ? std::string(salt) : std::string();
  salted.append(name);
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const char c : salted) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  const auto next = [&h] {
    const std::uint64_t v = 1 + h % 254;
    h /= 254;
    return std::to_string(v);
  };
  const std::string x = next();
  const std::string y = next();
  const std::string z = next();
  return "127." + x + "." + y + "." + z;
}

}  // namespace camsim
