#include "host_common.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kCommandTimeoutMs = 5000 };

static cmd_fn command_call;
static const char* command_line;
static pthread_t command_thread;
static camera_result_t command_outcome;

int read_host_args(int argc, char** argv, int first, struct host_args* args) {
  if (argc != first + 4) {
    fprintf(stderr, "arguments: ADDRESS PASSWORD-FILE COMMAND DELAY-MS\n");
    return 2;
  }
  args->address = argv[first];
  FILE* file = fopen(argv[first + 1], "r");
  if (file == NULL || fgets(args->password, sizeof args->password, file) == NULL) {
    fprintf(stderr, "cannot read the password from %s\n", argv[first + 1]);
    if (file != NULL) fclose(file);
    return 2;
  }
  fclose(file);
  args->password[strcspn(args->password, "\r\n")] = '\0';
  args->command = argv[first + 2];
  args->delay_ms = atoi(argv[first + 3]);
  return 0;
}

static void* run_command(void* unused) {
  static char message[CAMERA_MESSAGE_SIZE];
  (void)unused;
  command_outcome = command_call(command_line, message, kCommandTimeoutMs);
  return NULL;
}

struct connect_call {
  connect_fn connect;
  const struct host_args* args;
  camera_result_t result;
  char message[CAMERA_MESSAGE_SIZE];
};

static void* run_connect(void* parameter) {
  struct connect_call* call = parameter;
  int wsa = -1;
  call->result = call->connect(call->args->address, CAMERA_TELNET_PORT, &wsa, call->message, "root",
                               call->args->password, 5000);
  return NULL;
}

int run_in_mode(enum host_mode mode, void* (*call)(void*), void* parameter) {
  if (mode != HOST_UNLOADS) {
    call(parameter);
    return 0;
  }
  pthread_t thread;
  if (pthread_create(&thread, NULL, call, parameter) != 0) {
    fprintf(stderr, "pthread_create failed\n");
    return 1;
  }
  pthread_join(thread, NULL);
  return 0;
}

int open_session_and_start_command(connect_fn connect, cmd_fn cmd, const struct host_args* args,
                                   enum host_mode mode) {
  static struct connect_call call;
  call.connect = connect;
  call.args = args;
  if (run_in_mode(mode, run_connect, &call) != 0) return 1;
  if (call.result != CAMERA_OK) {
    fprintf(stderr, "connect %d: %s\n", call.result, call.message);
    return 1;
  }
  command_call = cmd;
  command_line = args->command;
  if (pthread_create(&command_thread, NULL, run_command, NULL) != 0) {
    fprintf(stderr, "pthread_create failed\n");
    return 1;
  }
  if (mode != HOST_UNLOADS) pthread_detach(command_thread);
  printf("connected, '%s' started\n", args->command);
  fflush(stdout);
  sleep_ms(args->delay_ms);
  return 0;
}

void join_command(void) { pthread_join(command_thread, NULL); }

camera_result_t command_result(void) { return command_outcome; }

void sleep_ms(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

int file_mapped(const char* path) {
  char wanted[PATH_MAX];
  if (realpath(path, wanted) == NULL) return -1;
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == NULL) return -1;
  /* address perms offset dev inode   pathname */
  char line[PATH_MAX + 128];
  int found = 0;
  while (!found && fgets(line, sizeof line, maps) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    const char* name = strchr(line, '/');
    found = name != NULL && strcmp(name, wanted) == 0;
  }
  fclose(maps);
  return found;
}

int expect_mapped(const char* path, const char* when) {
  const int mapped = file_mapped(path);
  if (mapped == 1) return 0;
  if (mapped < 0) {
    fprintf(stderr, "cannot tell from /proc/self/maps whether %s is mapped\n", path);
  } else {
    fprintf(stderr, "%s is not mapped %s\n", path, when);
  }
  return 1;
}

/* The library's threads in this process: the entries of /proc/self/task named as its workers
 * name themselves ("camera-rx", "camera-tx", "camera-trace"); -1 when they cannot be read.
 * Threads are told by name because a sanitizer's runtime may run a thread of its own (the
 * thread sanitizer's background thread), which never calls into the library. */
static int library_thread_count(void) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == NULL) return -1;
  int count = 0;
  const struct dirent* entry;
  while ((entry = readdir(tasks)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    char path[sizeof "/proc/self/task//comm" + sizeof entry->d_name];
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
    FILE* comm = fopen(path, "r");
    if (comm == NULL) continue; /* the thread has just left */
    char name[32] = "";
    if (fgets(name, sizeof name, comm) != NULL) count += strncmp(name, "camera-", 7) == 0;
    fclose(comm);
  }
  closedir(tasks);
  return count;
}

int wait_until_no_library_thread(int limit_ms, const char* whose) {
  enum { kPollMs = 10 };
  int count = library_thread_count();
  for (int waited = 0; count > 0 && waited < limit_ms; waited += kPollMs) {
    sleep_ms(kPollMs);
    count = library_thread_count();
  }
  if (count == 0) return 0;
  if (count < 0) {
    fprintf(stderr, "cannot read the threads in /proc/self/task\n");
  } else {
    fprintf(stderr, "%d of the library's threads still run %d ms after %s\n", count, limit_ms,
            whose);
  }
  return 1;
}

int expect_kept_loaded(const char* path) {
  void* again = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (again == NULL) {
    fprintf(stderr, "%s was unloaded by dlclose with a session open: dlopen(RTLD_NOLOAD): %s\n",
            path, dlerror());
    return 1;
  }
  if (dlclose(again) != 0) {
    fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  return expect_mapped(path, "after it was closed again, with a session open and no thread left");
}
