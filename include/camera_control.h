/*
 * camera_control: remote control of one camera over its telnet service.
 *
 * A host loads the library and calls the functions below. Calls from several threads are
 * serialised, in the order they arrive: a call waits for the calls ahead of it at most its own
 * time limit (CAMERA_MIN_TIMEOUT_MS when the limit is CAMERA_INFINITE or below the minimum),
 * then returns CAMERA_ERR_ILLEGAL_CALL with "ORVEL_ERROR_ILLEGAL_CALL; Another camera call is
 * in progress, please make one call at a time." and touches nothing else. The functions:
 *   _camera_connect     log in, start the firmware app app_main, return what the camera printed
 *   _camera_cmd         send one command line, return the response text and the camera's result
 *   _camera_disconnect  quit app_main, log out, close the connection
 *
 * Every function returns a camera_result_t: 0 on success, a negative CAMERA_ERR_* code on
 * failure (with an exact message in the caller's buffer), or, for _camera_cmd, the result
 * number the camera printed for the command (which may be positive).
 *
 * `message` buffers must hold at least CAMERA_MESSAGE_SIZE bytes; the library writes
 * NUL-terminated text of at most that size. Time limits are in milliseconds, at least
 * CAMERA_MIN_TIMEOUT_MS; each single wait of a call is bounded by it. CAMERA_INFINITE is
 * accepted only by _camera_cmd for acquisition commands: a command that is "acq" or a part
 * of it ("a", "ac", "c", "cq", "q"), with nothing after it ("acq 5" needs a limit).
 */
#ifndef CAMERA_CONTROL_H
#define CAMERA_CONTROL_H

/* Version of the library this header belongs to. */
#define CAMERA_CONTROL_VERSION_MAJOR 1
#define CAMERA_CONTROL_VERSION_MINOR 0
#define CAMERA_CONTROL_VERSION_PATCH 0
#define CAMERA_CONTROL_VERSION_STRING "1.0.0"

/*
 * The header compiles as C89 and later and as C++98 and later. <stdint.h> exists from C99
 * and C++11 (and in MSVC from 2010); before that camera_result_t is int, which is the same
 * 32-bit type int32_t names on every supported platform.
 */
#if (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L) || \
    (defined(__cplusplus) && __cplusplus >= 201103L) || (defined(_MSC_VER) && _MSC_VER >= 1600)
#  include <stdint.h>
#  define CAMERA_CONTROL_HAVE_STDINT_H 1
#endif

#if defined(_WIN32)
#  if defined(CAMERA_CONTROL_BUILDING)
#    define CAMERA_CONTROL_API __declspec(dllexport)
#  elif defined(CAMERA_CONTROL_STATIC)
#    define CAMERA_CONTROL_API
#  else
#    define CAMERA_CONTROL_API __declspec(dllimport)
#  endif
#  define CAMERA_CONTROL_CALL __cdecl
#elif defined(__GNUC__) || defined(__clang__)
#  define CAMERA_CONTROL_API __attribute__((visibility("default")))
#  define CAMERA_CONTROL_CALL
#else
#  define CAMERA_CONTROL_API
#  define CAMERA_CONTROL_CALL
#endif

/* The functions throw nothing: noexcept from C++11 (MSVC reports it in _MSVC_LANG), throw()
 * before. */
#if defined(__cplusplus) && \
    (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#  define CAMERA_CONTROL_NOEXCEPT noexcept
#elif defined(__cplusplus)
#  define CAMERA_CONTROL_NOEXCEPT throw()
#else
#  define CAMERA_CONTROL_NOEXCEPT
#endif

#if defined(__cplusplus)
extern "C" {
#endif

#if defined(CAMERA_CONTROL_HAVE_STDINT_H)
typedef int32_t camera_result_t;
#else
typedef int camera_result_t;
#endif

/* The tables below are aligned by hand. */
/* clang-format off */
/* Fixed sizes and limits. */
#define CAMERA_MESSAGE_SIZE 6400    /* bytes of every message buffer */
#define CAMERA_TELNET_PORT 23       /* the only port accepted */
#define CAMERA_MAX_LINE 28          /* characters of a login, password or command */
#define CAMERA_MIN_TIMEOUT_MS 2000  /* smallest accepted time limit */
#define CAMERA_INFINITE (-1)        /* no time limit (acquisition commands only) */

/* Result codes. */
#define CAMERA_OK 0
#define CAMERA_ERR_GENERIC (-1)               /* app_main quit unexpectedly while a call waited */
#define CAMERA_ERR_ARG_INVALID (-3)           /* a refused argument; also a login refused twice */
#define CAMERA_ERR_WSA (-5)                   /* network stack did not start or has the wrong version */
#define CAMERA_ERR_SOCK_CREATE (-6)           /* a session object or worker was not created */
#define CAMERA_ERR_SOCK_CONNECT (-7)          /* the connection to the camera was not made */
#define CAMERA_ERR_NOT_READY (-14)            /* no ready session (also: disconnect with no session) */
#define CAMERA_ERR_ILLEGAL_CALL (-102)        /* connect while a session is ready; another call in progress */
#define CAMERA_ERR_WAIT_ABORT (-201)          /* a waited object was abandoned; firmware fell back to the shell */
#define CAMERA_ERR_TIMEOUT (-202)             /* the camera did not answer in time */
#define CAMERA_ERR_WAIT_FAILED (-203)         /* a wait operation failed */
#define CAMERA_ERR_WAIT_UNKNOWN (-204)        /* a wait operation returned an unexpected value */
#define CAMERA_ERR_WAIT_SEQUENCE (-205)       /* prompts arrived out of order (e.g. app_main did not start) */
#define CAMERA_ERR_EVENT_CREATE (-210)        /* an event was not created */
#define CAMERA_ERR_MUTEX_CREATE (-220)        /* the session mutex was not created */
#define CAMERA_ERR_MUTEX_ABANDONED (-221)     /* the session mutex was abandoned */
#define CAMERA_ERR_MUTEX_TIMEOUT (-222)       /* the session mutex was not obtained in time */
#define CAMERA_ERR_MUTEX_FAILED (-223)        /* waiting on the session mutex failed */
#define CAMERA_ERR_MUTEX_UNKNOWN (-224)       /* waiting on the session mutex returned an unexpected value */
#define CAMERA_ERR_THREAD_CON_CLOSED (-301)   /* shown in texts only: the camera closed the connection */
#define CAMERA_ERR_THREAD_RETURNED (-303)     /* a worker ended while a call waited */

/*
 * The result codes above as one table, for code that needs every one of them (the language
 * bindings are made from it): X(constant, class text) for each, in the order above. The
 * class text begins the messages that come with the code, as "ORVEL_EVNT_TIMEOUT" begins
 * "ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; ...". Use it with a macro of two
 * parameters: #define ROW(code, text) ... then CAMERA_RESULT_CODES(ROW).
 */
#define CAMERA_RESULT_CODES(X) \
    X(CAMERA_OK, "") \
    X(CAMERA_ERR_GENERIC, "ORVEL_ERROR_GENERIC") \
    X(CAMERA_ERR_ARG_INVALID, "ORVEL_ERROR_ARG_INVALID") \
    X(CAMERA_ERR_WSA, "ORVEL_ERROR_WSA_ERROR") \
    X(CAMERA_ERR_SOCK_CREATE, "ORVEL_ERROR_SOCK_CREAT") \
    X(CAMERA_ERR_SOCK_CONNECT, "ORVEL_ERROR_SOCK_CONNECT") \
    X(CAMERA_ERR_NOT_READY, "ORVEL_ERROR_CAMERA_NOT_RDY") \
    X(CAMERA_ERR_ILLEGAL_CALL, "ORVEL_ERROR_ILLEGAL_CALL") \
    X(CAMERA_ERR_WAIT_ABORT, "ORVEL_EVNT_WAIT_ABORT") \
    X(CAMERA_ERR_TIMEOUT, "ORVEL_EVNT_TIMEOUT") \
    X(CAMERA_ERR_WAIT_FAILED, "ORVEL_EVNT_WAIT_FAILED") \
    X(CAMERA_ERR_WAIT_UNKNOWN, "ORVEL_EVNT_WAIT_UNKNOWN") \
    X(CAMERA_ERR_WAIT_SEQUENCE, "ORVEL_EVNT_WAIT_SEQ_ERR") \
    X(CAMERA_ERR_EVENT_CREATE, "ORVEL_ERROR_EVENT_CREATE") \
    X(CAMERA_ERR_MUTEX_CREATE, "ORVEL_MUTEX_CREATE") \
    X(CAMERA_ERR_MUTEX_ABANDONED, "ORVEL_MUTEX_WAIT_ABANDONED") \
    X(CAMERA_ERR_MUTEX_TIMEOUT, "ORVEL_MUTEX_TIMEOUT") \
    X(CAMERA_ERR_MUTEX_FAILED, "ORVEL_MUTEX_WAIT_FAILED") \
    X(CAMERA_ERR_MUTEX_UNKNOWN, "ORVEL_MUTEX_WAIT_UNKNOWN") \
    X(CAMERA_ERR_THREAD_CON_CLOSED, "ORVEL_THREAD_CON_CLOSED") \
    X(CAMERA_ERR_THREAD_RETURNED, "ORVEL_THREAD_UNEXPECTED_RETURN")
/* clang-format on */

/*
 * Opens the process's one camera session: connects to targetIp (dotted quad) on telnetPort,
 * which must be 23, logs in and starts app_main. On success `message` holds everything the
 * camera printed up to app_main's first prompt. *wsaStatus receives the network stack's
 * start-up result (0 on success), or its clean-up result when the call ends the session.
 * Returns CAMERA_ERR_ILLEGAL_CALL while a ready session exists. A session left in place by an
 * earlier failed connect (app_main not started, no answer in time) is ended first.
 */
CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL
_camera_connect(const char* targetIp, int telnetPort, int* wsaStatus, char* message,
                const char* login, const char* password, int timeout) CAMERA_CONTROL_NOEXCEPT;

/*
 * Sends one command line (first character a-z, at most 28 characters, no control
 * characters) to app_main and returns the camera's result for it: the number of the
 * response's "Error N:" or "Warning N:" line, else 0. `message` receives the response text,
 * up to and including app_main's prompt; a response longer than the buffer keeps what fits
 * and ends with a notice that it was cut. "reset_warn" clears the warning counters locally
 * and sends nothing. A quit command ("bye" or "rc bye", exactly) ends the session and
 * returns 0.
 *
 * One answer per command: the camera answers each line with a response and one prompt, and a
 * line goes out only while app_main's prompt is showing. When a command ran out of time
 * (CAMERA_ERR_TIMEOUT), its answer may still come; the next command (or disconnect's "bye")
 * then first waits, within its own time limit, for that prompt, drops what belonged to the
 * earlier line, and only then sends. If the prompt does not come in time it returns
 * CAMERA_ERR_TIMEOUT without sending, with the text "ORVEL_EVNT_TIMEOUT; Camera has not
 * finished the previous command; ...".
 *
 * A connection the camera closed since the last call is reported at once:
 * CAMERA_ERR_NOT_READY with the connection-closed text (shown as -301).
 */
CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL
_camera_cmd(const char* command, char* message, int timeout) CAMERA_CONTROL_NOEXCEPT;

/*
 * Ends the session: quits app_main, logs out and closes the connection, by force when the
 * camera does not cooperate. The session is gone afterwards whatever the result. `message`
 * receives app_main's parting text; *wsaStatus (may be NULL) the network clean-up result.
 * When the last session's workers have ended (the camera closed the connection, before the
 * call or during it, or the session was already ended), it returns CAMERA_ERR_NOT_READY at
 * once with the text
 * "ORVEL_THREAD_CON_CLOSED; please make sure camera connection is not terminated, or simply
 * reconnect the camera." (shown as -301) and releases what is left. In a process that never
 * connected it returns CAMERA_ERR_NOT_READY with the text
 * "ORVEL_ERROR_CAMERA_NOT_RDY; No camera session to disconnect." and touches nothing.
 */
CAMERA_CONTROL_API camera_result_t CAMERA_CONTROL_CALL
_camera_disconnect(int* wsaStatus, char* message, int timeout) CAMERA_CONTROL_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif /* CAMERA_CONTROL_H */
