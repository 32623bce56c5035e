// Windows has no fork(): one generation, and nothing to register.
#include "platform/native.h"

namespace platform::native {

unsigned processGeneration() { return 0; }

bool atFork(ForkHandler, ForkHandler, ForkHandler) { return true; }

}  // namespace platform::native
