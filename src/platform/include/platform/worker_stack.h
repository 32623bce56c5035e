// The stack reserved for each thread the library starts: a session's receive and transmit
// workers (platform::createThread) and the trace's writer. The system's default (the stack
// limit on Linux, usually 8 MiB; 1 MiB on Windows) is far more than they need, and a process
// with many sessions has two workers per session.
//
// Their frames are small: the receive worker's run() holds a 256-byte receive chunk, the
// transmit worker's its two line buffers (256 + 512 bytes); the telnet processing, the
// prompt recognition and the session trace below them take a few hundred bytes each
// (gcc -fstack-usage). The deepest any of these threads reached over the test suites was
// 5.2 KiB below its start routine (8.0 KiB with AddressSanitizer, 5.9 KiB with
// ThreadSanitizer), and every suite passes with an eighth of the size chosen (BENCHMARKS.md,
// "Worker stacks"). The rest is margin for the C library, the system's user-space side of a
// call (Winsock on Windows) and a host's signal handlers, which run on whatever stack the
// signal finds (musl's default thread stack is this size too). Sanitizer builds get twice
// as much: red zones widen every frame, and a sanitizer prints its report (about 16 KiB
// of stack for AddressSanitizer's) from the thread that found the fault.
//
// glibc carves a thread's static TLS out of the same allocation; the POSIX backend adds it
// on top (posix/static_tls.h), so that this is what the thread's frames get.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define PLATFORM_SANITIZED_STACKS 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
      __has_feature(memory_sanitizer)
#    define PLATFORM_SANITIZED_STACKS 1
#  endif
#endif

namespace platform {

#if defined(CAMERA_CONTROL_WORKER_STACK_BYTES)
// Given by the build, to try how small a stack the threads get by with.
inline constexpr std::size_t kWorkerStackBytes = CAMERA_CONTROL_WORKER_STACK_BYTES;
#elif defined(PLATFORM_SANITIZED_STACKS)
inline constexpr std::size_t kWorkerStackBytes = 256 * 1024;
#else
inline constexpr std::size_t kWorkerStackBytes = 128 * 1024;
#endif

}  // namespace platform
