#include "exit_status.h"

namespace camctl::exit_status {

namespace {

int rank(int status) {
  if (status >= 128) return 4;  // stopped: the run did not finish, whatever else happened
  switch (status) {
    case kOk: return 0;
    case kCallFailed: return 1;
    case kUsage: return 2;
    case kNoSession: return 3;
    default: return 1;
  }
}

}  // namespace

int worst(int a, int b) { return rank(b) > rank(a) ? b : a; }

}  // namespace camctl::exit_status
