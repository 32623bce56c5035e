// Built with the sanitizers of the build even where the rest of the harness is not (see
// fuzz/CMakeLists.txt): the poisoning macros are no-ops in a file built without
// AddressSanitizer.
#include "chunk_buffer.h"

#include <cstring>

#if defined(__has_include)
#  if __has_include(<sanitizer/asan_interface.h>)
#    include <sanitizer/asan_interface.h>
#  endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#  define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#  define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace fuzzharness {

const unsigned char* chunkBuffer(const uint8_t* bytes, size_t n) {
  static unsigned char* const buffer = new unsigned char[kMaxChunk];
  ASAN_UNPOISON_MEMORY_REGION(buffer, kMaxChunk);
  std::memcpy(buffer, bytes, n);
  ASAN_POISON_MEMORY_REGION(buffer + n, kMaxChunk - n);
  return buffer;
}

}  // namespace fuzzharness
