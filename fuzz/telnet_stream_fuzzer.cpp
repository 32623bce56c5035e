// libFuzzer entry point; the checks live in telnet_harness.cpp.
#include <cstdio>
#include <cstdlib>

#include "telnet_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = fuzzharness::runTelnetStream(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "invariant violated: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
