// camctl's exit statuses, and the one a run over several cameras ends with.
#pragma once

namespace camctl::exit_status {

constexpr int kOk = 0;  // every call returned 0
// A command got a camera result other than 0 (Error N, Warning N) or was refused by the
// library with the session still there; or disconnect had to end the session by force.
constexpr int kCallFailed = 1;
constexpr int kUsage = 2;      // the command line (or a file it names) is wrong
constexpr int kNoSession = 3;  // connect or login failed, or the session was lost
// After a stop request: 128 + the signal (stop::exitStatus()).

// The worse of two statuses: a stop request outranks everything, then no session, a usage
// error, a failed call, success. The status of a run over several cameras is the worst of
// theirs.
int worst(int a, int b);

}  // namespace camctl::exit_status
