// The rendering, bounded to the caller's buffer, of the texts of the catalogue
// (control/outcomes.h): an outcome's message with its detail line, the notices after a
// response, and the notes after a message.
#pragma once

#include "camera_control.h"
#include "control/outcomes.h"

namespace camera {

inline constexpr int kMessageSize = 6400;

// An outcome with the detail line written after its text. Made only while compiling: a detail
// line that names a class must name the class of the outcome's code, or the pair does not
// compile.
struct WithDetail {
  Outcome outcome;
  Detail detail;

  consteval WithDetail(Outcome outcome, Detail detail) : outcome(outcome), detail(detail) {
    if (!outcome_rules::detailGoesWith(outcome, detail)) {
      outcome_rules::detailLineNamesTheClassOfAnotherCode();
    }
  }
};

// Replaces the buffer's content with the outcome's message, "Error <code>: <text>\n", and
// returns the outcome's code. A null buffer is left alone.
int writeError(char* message, Outcome outcome);
// The same, followed by the pair's detail line showing `argument`.
int writeError(char* message, WithDetail written, int argument);
// The rendering itself, from a code and a text: what the forms above write for their row. The
// library's messages name an Outcome; this form renders them for wait_outcomes.h, and serves
// the rendering's own tests.
void writeError(char* message, int code, const char* text, Detail detail = Detail::None,
                int argument = 0);

// What a call appends after the camera's text.
struct Notices {
  int bytesNotStored = 0;             // bytes of the response that did not fit
  bool warningLimit = false;          // the warning limit notice
  const char* quitCommand = nullptr;  // the "firmware quitted" notice naming this command
};
// Appends the notices after the text already in the buffer. Notices are never cut: the text
// before them is shortened to make room, and then a notice says how much of it is missing.
void appendNotices(char* message, const Notices& notices);
// Appends the note's line, cut to the space left.
void appendNote(char* message, Note note);

// The answer when the camera closed the connection: the connection-closed text, shown as
// CAMERA_ERR_THREAD_CON_CLOSED. Returns the code the call returns, CAMERA_ERR_NOT_READY.
int writeConnectionClosed(char* message);

}  // namespace camera
