/* A host that loads camera_sessions at run time, opens several sessions, starts a command on
 * each and unloads the library with all of them running; then it goes on with other work
 * (which maps and touches fresh memory), waits for the command threads and ends normally with
 * the sessions still open. The library's threads must not run into unmapped code: it stays
 * mapped after dlclose(), which the host checks, and when the camera has closed the
 * connections, once every thread has left it as well. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sessions_host.h"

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
  struct session_api api;
  if (argc < 2 || read_host_args(argc, argv, 2, &args) != 0) {
    fprintf(stderr, "usage: sessions_unload_host LIBRARY ADDRESS PASSWORD-FILE COMMAND DELAY-MS\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void**)&api.create = dlsym(library, "camera_session_create");
  *(void**)&api.connect = dlsym(library, "camera_session_connect");
  *(void**)&api.cmd = dlsym(library, "camera_session_cmd");
  if (api.create == NULL || api.connect == NULL || api.cmd == NULL) {
    fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }
  if (open_sessions_and_start_commands(&api, &args, HOST_UNLOADS) != 0) return 1;
  /* The checks below would find nothing mapped if they looked for the wrong file. */
  if (expect_mapped(argv[1], "after dlopen") != 0) return 1;
  if (dlclose(library) != 0) {
    fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  /* The command threads and the sessions' workers run in the library: dlclose() leaves it
   * mapped. Checked here, not left to a crash: a thread that does not touch the unmapped code
   * before the process ends would not crash. */
  if (expect_mapped(argv[1], "after dlclose, with its sessions open") != 0) return 1;
  sleep_ms(200);
  const unsigned sum = other_work();
  /* The command threads are still inside the library; each returns within its time limit. */
  join_session_commands();
  /* While a thread that has taken one of the library's mutexes runs (a command thread, the
   * receive worker of a connected session), glibc keeps the library loaded by itself. When the
   * camera has closed the connections those end, and the transmit workers, which take none, may
   * still be on their way out: only the library's own NODELETE flag keeps it mapped then.
   * Checked once every thread has left, by closing it again (glibc unloads only in a
   * dlclose()). */
  if (session_commands_all_returned(CAMERA_ERR_THREAD_RETURNED)) {
    if (wait_until_no_library_thread(kWorkersEndLimitMs, "the camera closed the connections") !=
        0) {
      return 1;
    }
    if (expect_kept_loaded(argv[1]) != 0) return 1;
    printf("camera hung up: still loaded once every thread had left\n");
  }
  printf("unloaded, other work %u\n", sum);
  return 0;
}
