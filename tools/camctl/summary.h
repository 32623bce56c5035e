// The table camctl prints after a run over several cameras: a row for each camera with
// each call's result and the camera's exit status and time.
#pragma once

#include "client.h"

#include <string>
#include <vector>

namespace camctl {

// What one camera's run came to.
struct CameraOutcome {
  std::string host;
  std::vector<CallRecord> calls;  // in the order made
  int status = 0;                 // the exit status camctl would have had for it alone
  long long milliseconds = 0;     // from before connect to after the last call
};

// Columns: host, connect, each of `commands` (titled by the command), disconnect, exit,
// ms; '-' for a call that was not made (a command not sent after the session ended, the
// disconnect after a quit command). Columns are padded to their widest cell.
//
//   host       connect  status  err 12  disconnect  exit  ms
//   127.0.1.1  0        0       12      0           0     212
//   127.0.1.2  -7       -       -       -           1     3
std::string summaryTable(const std::vector<std::string>& commands,
                         const std::vector<CameraOutcome>& cameras);

}  // namespace camctl
