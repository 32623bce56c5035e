// camctl's exit statuses, and the one a run over several cameras ends with.
#pragma once

namespace camctl::exit_status {

constexpr int kOk = 0;      // every call returned >= 0
constexpr int kFailed = 1;  // a call returned < 0, or the session ended with commands unsent
constexpr int kUsage = 2;   // the command line (or a file it names) is wrong
// After a stop request: 128 + the signal (stop::exitStatus()).

// The worse of two cameras' statuses: a stop request outranks a failure, a failure
// outranks success. The status of a run over several cameras is the worst of theirs.
int worst(int a, int b);

}  // namespace camctl::exit_status
