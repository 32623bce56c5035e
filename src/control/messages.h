// Every message the library writes into a caller's buffer, rendered bounded.
#pragma once

namespace camera {

inline constexpr int kMessageSize = 6400;

// The detail line that follows "Error <code>: <text>\n", with its one argument.
enum class Detail {
  None,                  // nothing more
  Port,                  // the only accepted port
  MaxLength,             // the length a string must stay below
  TimeoutMin,            // the smallest accepted time limit
  TimeoutMinOrInfinite,  // the same, naming INFINITE as the alternative
  WsaStartup,            // the network stack start-up result
  LastError,             // the last-error value of a failed creation
  ExitCodeRetrieve,      // the last-error value of a failed exit-code read
  ThreadReturnCode,      // a worker's exit code
  SystemErrorCode,       // the last-error value right after a failed wait
  WaitReturned,          // a wait's unexpected return value
};

// Replaces the buffer's content with the error message. A null buffer is left alone.
void writeError(char* message, int code, const char* text, Detail detail = Detail::None,
                int argument = 0);

// Notices appended after the text already in the buffer, cut to the space left.
void appendQuitNotice(char* message, const char* command);
void appendWarningLimitNotice(char* message);
// Appends plain text, cut to the space left.
void appendText(char* message, const char* text);

}  // namespace camera
