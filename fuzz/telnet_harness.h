// What the fuzzers run, shared with the replay test that runs the committed corpus and
// the kept crash inputs with the ordinary compiler. Each function feeds one input through
// the library's code and checks it against the invariants and a small reference; the
// result is empty when every check held, otherwise it says what failed first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzharness {

// The telnet byte processor and prompt recognition, driven chunk by chunk the way the
// receive worker drives them (its login-mode receive budget included). Input layout:
//   byte 0      flags: bit 0 starts in ready mode (else login mode); bit 1 collects a
//               completed response at once, as a waiting caller does (else only after
//               one more chunk came, as a late caller does); bit 2 feeds the processor
//               byte by byte (else a chunk at a time, as the receive worker does)
//   bytes 1..4  chunk lengths, used in turn; each is 1 + the byte (1..256)
//   the rest    the bytes the camera sends
std::string runTelnetStream(const uint8_t* data, size_t size);

// parseAtColon, countWarnings and one recognition step, in ready and in login mode, against
// a plain reference. Input layout:
//   bytes 0..1  where the cursor stands (little endian, cut to the text's first NUL)
//   byte 2      the warning count before (985..1014, around the limit)
//   byte 3      flags: bit 0 a completed response is held; bit 1 some of the response was
//               not stored (bytesNotStored > 0); bit 2 a password echo is being dropped;
//               bit 3 decoy text lies in recentText past its length
//   bytes 4..5  where the recognition text starts in the text (little endian, modulo the
//               text's length + 1); it is at most the last 500 bytes from there
//   the rest    the text (stored into rxBuffer; also parsed as it is)
std::string runRecognition(const uint8_t* data, size_t size);

}  // namespace fuzzharness
