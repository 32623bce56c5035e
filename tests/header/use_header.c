/*
 * The public header as a host includes it. The header test compiles this file as C89 and
 * later and (with -x c++) as C++98 and later, with -Wall -Wextra -pedantic -Werror: the
 * header must compile silently in each, and its version macros must be the project's
 * (EXPECTED_MAJOR, EXPECTED_MINOR, EXPECTED_PATCH, EXPECTED_VERSION come from CMake).
 */
#include "camera_control.h"
#include "camera_control.h" /* a second time: the include guard */

/* C89 has no static assertion: a negative array size fails the compile. */
#define CHECK(name, condition) typedef char name[(condition) ? 1 : -1]

CHECK(result_is_32_bits, sizeof(camera_result_t) == 4);
CHECK(result_is_signed, (camera_result_t)-1 < 0);
CHECK(message_size, CAMERA_MESSAGE_SIZE == 6400);
CHECK(version_string_length, sizeof(CAMERA_CONTROL_VERSION_STRING) == sizeof(EXPECTED_VERSION));

#if CAMERA_CONTROL_VERSION_MAJOR != EXPECTED_MAJOR || \
    CAMERA_CONTROL_VERSION_MINOR != EXPECTED_MINOR || \
    CAMERA_CONTROL_VERSION_PATCH != EXPECTED_PATCH
#  error "the header's version macros differ from the project version"
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
constexpr bool same_text(const char* a, const char* b) {
  return *a == *b && (*a == '\0' || same_text(a + 1, b + 1));
}
static_assert(same_text(CAMERA_CONTROL_VERSION_STRING, EXPECTED_VERSION),
              "CAMERA_CONTROL_VERSION_STRING differs from the project version");
static_assert(noexcept(_camera_cmd(nullptr, nullptr, 0)), "the functions are noexcept");
#endif

/* The result-code table expands to an initializer: one row per code. */
#define CODE_ROW(code, text) {code, #code, text},
static const struct {
  camera_result_t code;
  const char* name;
  const char* text;
} codes[] = {CAMERA_RESULT_CODES(CODE_ROW)};

/* The three functions with the types a host that resolves them by name declares. */
typedef camera_result_t(CAMERA_CONTROL_CALL* connect_function)(const char*, int, int*, char*,
                                                               const char*, const char*, int);
typedef camera_result_t(CAMERA_CONTROL_CALL* cmd_function)(const char*, char*, int);
typedef camera_result_t(CAMERA_CONTROL_CALL* disconnect_function)(int*, char*, int);

int main(void) {
  connect_function connect_call = &_camera_connect;
  cmd_function cmd_call = &_camera_cmd;
  disconnect_function disconnect_call = &_camera_disconnect;
  return connect_call != 0 && cmd_call != 0 && disconnect_call != 0 && codes[0].code == CAMERA_OK
             ? CAMERA_OK
             : CAMERA_ERR_GENERIC;
}
