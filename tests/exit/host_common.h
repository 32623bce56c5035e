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

/* Connects (login root) and starts args->command on a new thread, then waits delay_ms.
 * 0 when the session is open and the command was started; else 1 with a message. A
 * `joinable` thread is waited for with join_command, else it is detached. */
int open_session_and_start_command(connect_fn connect, cmd_fn cmd, const struct host_args* args,
                                   int joinable);

/* Waits for the command thread; it ends within the command's time limit. */
void join_command(void);

void sleep_ms(int ms);

/* 1 while this process has a mapping of the file at `path` (after symbolic links), 0 when it
 * has none, -1 when that cannot be told. Read from /proc/self/maps, not asked of the dynamic
 * loader: what a thread running in a library needs is the library's code still mapped. */
int file_mapped(const char* path);

/* What an unload host checks before and after its dlclose(): the library at `path` is mapped
 * (`when` says at which point, for the message). 0 when it is; else 1 with a message. */
int expect_mapped(const char* path, const char* when);

#endif
