// A process that ends while its threads still use the library's process-wide state: one
// creates, signals, waits on and closes kernel objects and threads and arms and clears
// injections in a loop, waking a second that waits for a transmitted line that never comes.
// Whatever static destruction does at exit must leave all of it usable until the process is
// gone. A thread that has ended with its handle still open (like the workers of a session
// whose camera went away) is there too.
//
//   platform_exit_host DELAY-MS     (returns from main after DELAY-MS)
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "control/default_session.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"

namespace {

int endAtOnce(void* /*unused*/) { return 0; }

[[noreturn]] void churn() {
  for (unsigned round = 0;; ++round) {
    platform::Handle event = platform::createEvent();
    platform::Handle mutex = platform::createMutex();
    platform::setEvent(event);
    platform::waitOne(event, 0);
    platform::waitOne(mutex, 0);
    platform::releaseMutex(mutex);
    if (round % 16 == 0) {
      platform::Handle thread = platform::createThread(endAtOnce, nullptr);
      platform::waitOne(thread, 1000);
      platform::closeHandle(thread);
    }
    platform::closeHandle(event);
    platform::closeHandle(mutex);
    platform::faults::inject(platform::faults::Op::ResetEvent, {}, 1000);
    platform::faults::clear();
    camera::markLineSent(camera::defaultSession(),
                         static_cast<unsigned>(round));  // wakes the waiter below, to no avail
  }
}

[[noreturn]] void waitForALineNeverSent() {
  for (;;) camera::waitLineSent(camera::defaultSession(), 0x80000000u, 60000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: platform_exit_host DELAY-MS\n");
    return 2;
  }
  platform::Handle ended = platform::createThread(endAtOnce, nullptr);
  if (ended == nullptr || platform::waitOne(ended, 5000) != platform::kWaitObject0) {
    std::fprintf(stderr, "the first thread did not end\n");
    return 1;
  }
  std::thread(churn).detach();
  std::thread(waitForALineNeverSent).detach();
  std::printf("started\n");
  std::fflush(stdout);
  platform::sleepMs(std::atoi(argv[1]));
  return 0;
}
