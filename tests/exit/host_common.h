/* What every exit host does before it leaves: reads its arguments, opens a session and starts
 * a command on a thread of its own, so that the answer is still arriving when the host ends. */
#ifndef EXIT_HOST_COMMON_H
#define EXIT_HOST_COMMON_H

#include "camera_control.h"

typedef camera_result_t (*connect_fn)(const char*, int, int*, char*, const char*, const char*, int);
typedef camera_result_t (*cmd_fn)(const char*, char*, int);

struct host_args {
  const char* address;
  char password[64];
  const char* command;
  int delay_ms; /* from the command's start until the host goes on */
};

/* Reads ADDRESS PASSWORD-FILE COMMAND DELAY-MS from argv[first..]; 0, or 2 with a message. */
int read_host_args(int argc, char** argv, int first, struct host_args* args);

/* Who makes the library's calls, and whether the host waits for the command. */
enum host_mode {
  /* The connect on the calling thread, the command on a detached thread. */
  HOST_ENDS_PROCESS,
  /* The connect and the command each on a thread of its own: the calling thread never enters
   * the library, and waits for the command with join_command. A thread that has taken one of
   * the library's mutexes holds a thread_local destructor of it, and glibc's dlclose() leaves a
   * library loaded while any thread has one on record: a main thread that connected would keep
   * it loaded until the process ends, whatever its link flags, and hide what an unload host
   * checks. */
  HOST_UNLOADS
};

/* Runs call(parameter) as `mode` makes the library's calls: HOST_UNLOADS on a thread of its
 * own, which has ended when this returns; else on the calling thread. 0 when it ran; else 1
 * with a message. */
int run_in_mode(enum host_mode mode, void* (*call)(void*), void* parameter);

/* Connects (login root) and starts args->command on a new thread, then waits delay_ms.
 * 0 when the session is open and the command was started; else 1 with a message. */
int open_session_and_start_command(connect_fn connect, cmd_fn cmd, const struct host_args* args,
                                   enum host_mode mode);

/* Waits for the command thread (HOST_UNLOADS); it ends within the command's time limit. */
void join_command(void);

/* What the command returned; after join_command. */
camera_result_t command_result(void);

void sleep_ms(int ms);

/* 1 while this process has a mapping of the file at `path` (after symbolic links), 0 when it
 * has none, -1 when that cannot be told. Read from /proc/self/maps, not asked of the dynamic
 * loader: what a thread running in a library needs is the library's code still mapped. */
int file_mapped(const char* path);

/* What an unload host checks before and after its dlclose(): the library at `path` is mapped
 * (`when` says at which point, for the message). 0 when it is; else 1 with a message. */
int expect_mapped(const char* path, const char* when);

/* Waits up to limit_ms until none of the library's threads is left in the process (the host's
 * own have been joined by then). 0 when none is; else 1 with a message naming `whose` threads
 * still run. */
int wait_until_no_library_thread(int limit_ms, const char* whose);

/* What an unload host checks once none of its threads nor the library's is left, so that
 * nothing but the library's own NODELETE flag can keep it loaded (no thread has a thread_local
 * destructor of it on record): a dlopen(RTLD_NOLOAD) of `path` still finds it, and closing that
 * handle too leaves it mapped. 0 when so; else 1 with a message. */
int expect_kept_loaded(const char* path);

#endif
