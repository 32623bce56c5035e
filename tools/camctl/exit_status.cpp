#include "exit_status.h"

namespace camctl::exit_status {

namespace {

int rank(int status) {
  if (status == kOk) return 0;
  if (status >= 128) return 3;  // stopped: the run did not finish, whatever else happened
  if (status == kUsage) return 2;
  return 1;
}

}  // namespace

int worst(int a, int b) { return rank(b) > rank(a) ? b : a; }

}  // namespace camctl::exit_status
