// Prompt and result-line recognition over received text: plain functions over bytes, driven
// by the receive worker after each chunk and directly by tests and fuzzers.
#pragma once

#include <cstddef>
#include <string_view>

#include "telnet/receive_state.h"

namespace telnet {

inline constexpr int kWarningLimit = 1000;

// Which event a processed chunk calls for.
enum class Signal { None, Login, Password, Shell, App };

// Recognises prompts after a received chunk was processed into the receive state, in the text
// received since the last recognised prompt (its last kRecentTextSize bytes). A marker is a
// prompt only where the camera waits for input: nothing but blanks and terminal control
// sequences (CSI, OSC, two-byte ESC sequences, one still incomplete at the end of the text)
// follow it up to its line's end or the end of the text.
// Login mode (cameraReady != 1): "login:", "Password:", "~ #" and "K>"; the one shown last
// wins. Ready mode: a response is complete at the shell prompt "~ #", at app_main's prompt
// ("OK>", "ENG>", "FACT>"), whose result is that of the response's "Error N:" or
// "Warning N:" line (0 without one), or wherever "SIGTERM" appears. A completed response is
// held until a caller collects it; meanwhile only the shell prompt is recognised. Updates the
// session's flags, counters and cursor, and `total` (raw bytes since the last recognised
// prompt).
Signal recognizeChunk(ReceiveState& session, int& total);

// Forgets the text received since the last recognised prompt.
void forgetRecentText(ReceiveState& session);

// The result of a line "Error NN: ..." or "Warning NN: ...": `text` is the stored text,
// `colon` the offset of the first ':' after the marker.
int parseAtColon(std::string_view text, size_t colon);

// Occurrences of "warning:" in `text`.
int countWarnings(std::string_view text);

}  // namespace telnet
