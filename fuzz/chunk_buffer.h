// Where the telnet-stream harness puts each chunk it feeds the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzharness {

// The longest chunk the harness feeds (its input layout's chunk lengths are 1..256).
inline constexpr size_t kMaxChunk = 256;

// Copies `n` (1..kMaxChunk) bytes into a buffer of the process where, under
// AddressSanitizer, the bytes past them are poisoned and the heap's redzone lies before
// them: a read outside the chunk is caught as in an allocation of exactly its size. The
// bytes stay valid until the next call. One buffer for the process, because allocating one
// per chunk cost more than all the checks of the chunk together.
const unsigned char* chunkBuffer(const uint8_t* bytes, size_t n);

}  // namespace fuzzharness
