/*
 * camera_sessions: several camera sessions in one process, each behind a handle.
 *
 * The library libcamera_sessions (camera_sessions.dll on Windows) is built from the same code
 * as camera_control and answers the same way: each call below behaves as the camera_control
 * function of the same role does for its own session, with the same argument checks, result
 * codes, texts and time limits (see camera_control.h, whose codes and sizes apply here).
 *   camera_session_create      a new session, not connected
 *   camera_session_connect     as _camera_connect
 *   camera_session_cmd         as _camera_cmd
 *   camera_session_disconnect  as _camera_disconnect
 *   camera_session_destroy     ends the session and frees the handle
 *
 * Sessions are independent: each has its own connection, workers, telnet negotiation,
 * warning count and state ("Existing Camera Connection" and "not ready" are per session).
 * Calls on different sessions run at the same time; calls on one session from several threads
 * take turns as camera_control's calls do, and answer CAMERA_ERR_ILLEGAL_CALL past their time
 * limit. The sessions of this library and the one session of camera_control may be used in
 * the same process at once.
 *
 * A NULL handle makes a call return CAMERA_ERR_ARG_INVALID with the text
 * "ORVEL_ERROR_ARG_INVALID; Invalid Camera Session Handle." in `message` (when `message` is not
 * NULL), and touches nothing else. Passing a handle to any function after
 * camera_session_destroy returned for it is the caller's error, as is using memory after
 * free(): the handle is gone. Destroy a handle once, when no other thread will call with it.
 *
 * A process may end, or unload the library, with sessions open: the library stays in memory
 * while their workers run, and their connections end with the process.
 */
#ifndef CAMERA_SESSIONS_H
#define CAMERA_SESSIONS_H

/* The result codes, sizes, camera_result_t, CAMERA_CONTROL_CALL and CAMERA_CONTROL_NOEXCEPT. */
#include "camera_control.h"

#if defined(_WIN32)
#  if defined(CAMERA_SESSIONS_BUILDING)
#    define CAMERA_SESSIONS_API __declspec(dllexport)
#  elif defined(CAMERA_SESSIONS_STATIC)
#    define CAMERA_SESSIONS_API
#  else
#    define CAMERA_SESSIONS_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define CAMERA_SESSIONS_API __attribute__((visibility("default")))
#else
#  define CAMERA_SESSIONS_API
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* One camera session. Made by camera_session_create, ended by camera_session_destroy. */
typedef struct camera_session camera_session;

/*
 * A new session, not connected. NULL only when the process runs out of memory or of the
 * system's objects.
 */
CAMERA_SESSIONS_API camera_session* CAMERA_CONTROL_CALL camera_session_create(void)
    CAMERA_CONTROL_NOEXCEPT;

/*
 * Opens the session as _camera_connect does: connects to targetIp on telnetPort (23), logs in
 * and starts app_main. CAMERA_ERR_ILLEGAL_CALL while this session is ready.
 */
CAMERA_SESSIONS_API camera_result_t CAMERA_CONTROL_CALL camera_session_connect(
    camera_session* s, const char* targetIp, int telnetPort, int* wsaStatus, char* message,
    const char* login, const char* password, int timeout) CAMERA_CONTROL_NOEXCEPT;

/* Sends one command line to this session's app_main, as _camera_cmd does. */
CAMERA_SESSIONS_API camera_result_t CAMERA_CONTROL_CALL camera_session_cmd(
    camera_session* s, const char* command, char* message, int timeout) CAMERA_CONTROL_NOEXCEPT;

/*
 * Ends this session's connection as _camera_disconnect does; the handle stays valid and may
 * connect again.
 */
CAMERA_SESSIONS_API camera_result_t CAMERA_CONTROL_CALL camera_session_disconnect(
    camera_session* s, int* wsaStatus, char* message, int timeout) CAMERA_CONTROL_NOEXCEPT;

/*
 * Ends the session and frees the handle. A call on it in progress in another thread (and any
 * call already waiting for its turn) is waited for; when the calls ahead keep the session for
 * more than 10 seconds (an acquisition without time limit may wait for ever), the session's
 * connection is interrupted and the call holding it returns CAMERA_ERR_THREAD_RETURNED (its
 * text is that of a connection closed by the camera: the call cannot tell the two apart). A
 * connected session is then disconnected, politely (each wait at most CAMERA_MIN_TIMEOUT_MS),
 * and by force when the camera does not cooperate. (Where the system cannot end a worker that
 * will not stop, the session's memory stays with it; the handle is gone all the same.) NULL
 * does nothing.
 */
CAMERA_SESSIONS_API void CAMERA_CONTROL_CALL camera_session_destroy(camera_session* s)
    CAMERA_CONTROL_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif /* CAMERA_SESSIONS_H */
