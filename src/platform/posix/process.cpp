// The process's fork() generation and fork handlers for the layers above.
#include <pthread.h>

#include <atomic>

#include "platform/native.h"

namespace platform::native {
namespace {

std::atomic<unsigned> gGeneration{0};

void countChild() { gGeneration.fetch_add(1); }

[[maybe_unused]] const bool gCounting = pthread_atfork(nullptr, nullptr, countChild) == 0;

}  // namespace

unsigned processGeneration() { return gGeneration.load(); }

bool atFork(ForkHandler prepare, ForkHandler parent, ForkHandler child) {
  return pthread_atfork(prepare, parent, child) == 0;
}

}  // namespace platform::native
