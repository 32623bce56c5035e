/*
 * camera_sessions.h as a host includes it, compiled like use_header.c as C89 and later and as
 * C++98 and later with -Wall -Wextra -pedantic -Werror. It brings camera_control.h's codes
 * and sizes with it.
 */
#include "camera_sessions.h"
#include "camera_sessions.h" /* a second time: the include guard */

#define CHECK(name, condition) typedef char name[(condition) ? 1 : -1]

/* The values themselves, as a host compiled against them sees them. */
CHECK(result_is_32_bits, sizeof(camera_result_t) == 4);
CHECK(message_size, CAMERA_MESSAGE_SIZE == 6400);
CHECK(invalid_argument, CAMERA_ERR_ARG_INVALID == -3);

#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(noexcept(camera_session_cmd(nullptr, nullptr, nullptr, 0)),
              "the functions are noexcept");
static_assert(noexcept(camera_session_destroy(nullptr)), "destroy is noexcept");
#endif

/* The five functions with the types a host that resolves them by name declares. */
typedef camera_session*(CAMERA_CONTROL_CALL* create_function)(void);
typedef camera_result_t(CAMERA_CONTROL_CALL* connect_function)(camera_session*, const char*, int,
                                                               int*, char*, const char*,
                                                               const char*, int);
typedef camera_result_t(CAMERA_CONTROL_CALL* cmd_function)(camera_session*, const char*, char*,
                                                           int);
typedef camera_result_t(CAMERA_CONTROL_CALL* disconnect_function)(camera_session*, int*, char*,
                                                                  int);
typedef void(CAMERA_CONTROL_CALL* destroy_function)(camera_session*);

int main(void) {
  create_function create_call = &camera_session_create;
  connect_function connect_call = &camera_session_connect;
  cmd_function cmd_call = &camera_session_cmd;
  disconnect_function disconnect_call = &camera_session_disconnect;
  destroy_function destroy_call = &camera_session_destroy;
  return create_call != 0 && connect_call != 0 && cmd_call != 0 && disconnect_call != 0 &&
                 destroy_call != 0
             ? CAMERA_OK
             : CAMERA_ERR_GENERIC;
}
