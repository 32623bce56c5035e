/* A host that loads the library at run time, opens a session, starts a command and unloads
 * the library with both still running; then it goes on with other work (which maps and touches
 * fresh memory) and ends normally. The library's threads must not run into unmapped code: it
 * stays mapped after dlclose(), which the host checks, and when the camera has closed the
 * connection, once every thread has left it as well. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_common.h"

enum { kWorkersEndLimitMs = 10000 };

/* Work that has nothing to do with the camera: blocks large enough to be mapped anew. */
static unsigned other_work(void) {
  unsigned sum = 0;
  for (int round = 0; round < 8; ++round) {
    const size_t size = (size_t)(round + 1) << 20;
    unsigned char* block = malloc(size);
    if (block == NULL) return 0;
    memset(block, round + 1, size);
    for (size_t i = 0; i < size; i += 4096) sum += block[i];
    free(block);
  }
  return sum;
}

int main(int argc, char** argv) {
  struct host_args args;
  if (argc < 2 || read_host_args(argc, argv, 2, &args) != 0) {
    fprintf(stderr, "usage: unload_host LIBRARY ADDRESS PASSWORD-FILE COMMAND DELAY-MS\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  connect_fn connect = (connect_fn)dlsym(library, "_camera_connect");
  cmd_fn cmd = (cmd_fn)dlsym(library, "_camera_cmd");
  if (connect == NULL || cmd == NULL) {
    fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }
  if (open_session_and_start_command(connect, cmd, &args, HOST_UNLOADS) != 0) return 1;
  /* The checks below would find nothing mapped if they looked for the wrong file. */
  if (expect_mapped(argv[1], "after dlopen") != 0) return 1;
  if (dlclose(library) != 0) {
    fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  /* The command thread and the session's workers run in the library: dlclose() leaves it mapped.
   * Checked here, not left to a crash: a thread that does not touch the unmapped code before
   * the process ends would not crash. */
  if (expect_mapped(argv[1], "after dlclose, with its session open") != 0) return 1;
  sleep_ms(200);
  const unsigned sum = other_work();
  /* The command thread is still inside the library; it returns within its time limit. */
  join_command();
  /* While a thread that has taken one of the library's mutexes runs (the command thread, the
   * receive worker of a connected session), glibc keeps the library loaded by itself. When the
   * camera has closed the connection those end, and the transmit worker, which takes none, may
   * still be on its way out: only the library's own NODELETE flag keeps it mapped then. Checked
   * once every thread has left, by closing it again (glibc unloads only in a dlclose()). */
  if (command_result() == CAMERA_ERR_THREAD_RETURNED) {
    if (wait_until_no_library_thread(kWorkersEndLimitMs, "the camera closed the connection") != 0) {
      return 1;
    }
    if (expect_kept_loaded(argv[1]) != 0) return 1;
    printf("camera hung up: still loaded once every thread had left\n");
  }
  printf("unloaded, other work %u\n", sum);
  return 0;
}
