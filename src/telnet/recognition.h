// Prompt and result-line recognition over received text: plain functions over bytes, driven
// by the receive worker after each chunk and directly by tests and fuzzers.
#pragma once

#include <cstddef>
#include <string_view>

#include "control/session_state.h"

namespace telnet {

inline constexpr int kSearchWindow = 500;
inline constexpr int kWarningLimit = 1000;

// Which event a processed chunk calls for.
enum class Signal { None, Login, Password, Shell, App };

// Recognises prompts after a chunk of `length` raw bytes was processed into rxBuffer.
// Login mode (cameraReady != 1) searches the raw chunk; ready mode searches the stored text.
// Updates the session's flags, counters and cursor, and `total` (raw bytes since the last
// recognised prompt). A completed response is held until a caller collects it; while it
// is held nothing is recognised.
Signal recognizeChunk(camera::SessionState& session, const unsigned char* chunk, int length,
                      int& total);

// The result of a line "Error NN: ..." or "Warning NN: ...": `text` is the stored text,
// `colon` the offset of the first ':' after the marker.
int parseAtColon(std::string_view text, size_t colon);

// Occurrences of "warning:" in `text`.
int countWarnings(std::string_view text);

}  // namespace telnet
