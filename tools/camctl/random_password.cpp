#include "terminal.h"

#include <random>

namespace camctl {

std::string randomPassword(std::size_t length) {
  static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device source;  // /dev/urandom on Linux, rand_s on Windows
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(source)];
  return out;
}

}  // namespace camctl
