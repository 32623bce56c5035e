// The thread-local storage a new thread's stack allocation must hold besides the stack.
#pragma once

#include <cstddef>

namespace platform::native {

// glibc places a thread's static TLS (that of the program and of every library loaded with
// it: a sanitizer runtime's is some 770 KiB) at the top of the memory it allocates for the
// stack, so that a thread given a stack size has that much less stack, or is not created at
// all. This is the sum of the TLS blocks of the loaded modules, each rounded to its
// alignment, plus a page: an upper bound (the TLS of modules loaded later by dlopen is
// allocated elsewhere), computed once.
std::size_t staticTlsBytes();

}  // namespace platform::native
