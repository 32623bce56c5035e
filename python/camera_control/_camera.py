"""Camera: one camera session. With the camera_sessions library each Camera has a session of
its own (a handle of that library); without it, the Cameras of a process share camera_control's
one session, worked through its three functions."""

from __future__ import annotations

import contextlib
import ctypes
import logging
import os
import threading
import warnings
import weakref
from types import TracebackType
from typing import Iterator, NoReturn, Optional, Tuple, Type, Union

from ._codes import MESSAGE_SIZE, MIN_TIMEOUT_MS, TELNET_PORT, ResultCode
from ._errors import CALL_IN_PROGRESS, CameraError, error_for
from ._library import shared_library
from ._response import Response
from ._sessions_library import (SESSIONS_VARIABLE, sessions_library, sessions_library_names,
                                where_looked)
from ._timeouts import DEFAULT_TIMEOUT, MIN_TIMEOUT, checked_seconds, limit_note, milliseconds

_log = logging.getLogger("camera_control")

# The library's notice after a command that ended the session (quit command, SIGTERM).
_SESSION_ENDED = "Info: Camera firmware quitted"
# A command's results that say the connection is gone (the camera closed it, or a worker
# ended); the library keeps the session until a disconnect releases it.
_CONNECTION_GONE = (ResultCode.CAMERA_ERR_THREAD_RETURNED, ResultCode.CAMERA_ERR_NOT_READY)

# What the library answers a call that does not get its turn; a Camera gives the same answer
# when another thread's call on it holds the turn for longer than this call's time limit.
_CALL_IN_PROGRESS = (f"Error -102: ORVEL_ERROR_ILLEGAL_CALL; {CALL_IN_PROGRESS}, "
                     "please make one call at a time.\n")

# What camera_control's connect answers while the process's one session is open.
_EXISTING_CONNECTION = "Existing Camera Connection"


# The library opens its session trace at connect where this variable says (a file, "stderr",
# or "debug" on Windows).
TRACE_VARIABLE = "CAMERA_CONTROL_TRACE"

# Connects take turns on the process environment, so that the trace setting of one Camera's
# connect is never seen by another's. Connects of camera_sessions without a setting of their own
# go on without their turn: the sessions of a process share one trace, so whichever opens it,
# it goes where the host asked.
_environment_lock = threading.Lock()


@contextlib.contextmanager
def _trace_setting(trace: Optional[str], timeout: int, always_turn: bool) -> Iterator[None]:
    """CAMERA_CONTROL_TRACE set to `trace` (when given) around a connect call, then put back;
    the connect takes its turn on the environment when it sets it, or `always_turn`."""
    if trace is None and not always_turn:
        yield
        return
    if not _environment_lock.acquire(timeout=max(timeout, MIN_TIMEOUT_MS) / 1000):
        raise error_for("Camera.connect()", int(ResultCode.CAMERA_ERR_ILLEGAL_CALL),
                        _CALL_IN_PROGRESS)
    try:
        if trace is None:
            yield
            return
        saved = os.environ.get(TRACE_VARIABLE)
        os.environ[TRACE_VARIABLE] = trace
        try:
            yield
        finally:
            if saved is None:
                os.environ.pop(TRACE_VARIABLE, None)
            else:
                os.environ[TRACE_VARIABLE] = saved
    finally:
        _environment_lock.release()


class _Session:
    """What a Camera shares with its finalizer: the lock its calls take turns on, whether it is
    connected (without camera_sessions: whether it holds the process's session), whether that
    session was lost (the connection is gone, but the library keeps the session until a
    disconnect releases it; it counts only while connected, and each connect clears it), and
    its handle of camera_sessions while it has one."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.connected = False
        self.lost = False
        self.own: Optional[Tuple[ctypes.CDLL, int]] = None

    def handle_session(self, call: str) -> Optional[Tuple[ctypes.CDLL, int]]:
        """camera_sessions and this Camera's handle, made at its first call (the caller holds
        the turn); None without that library."""
        if self.own is None:
            lib = sessions_library()
            if lib is None:
                return None
            handle = lib.camera_session_create()
            if not handle:
                raise CameraError(call, int(ResultCode.CAMERA_ERR_GENERIC),
                                  "camera_session_create returned NULL: the process has no "
                                  "memory or system objects left for another camera session\n")
            self.own = (lib, handle)
        return self.own

    def destroy(self) -> None:
        """Ends the handle's session, disconnecting a connected one politely, and frees the
        handle (the caller holds the turn, so that no call of the Camera is using it)."""
        if self.own is not None:
            lib, handle = self.own
            self.own = None
            lib.camera_session_destroy(handle)
        self.connected = False

    @contextlib.contextmanager
    def turn(self, call: str, timeout: int) -> Iterator[None]:
        # The same bound as the library's own: the call's time limit, at least the minimum.
        if not self.lock.acquire(timeout=max(timeout, MIN_TIMEOUT_MS) / 1000):
            raise error_for(call, int(ResultCode.CAMERA_ERR_ILLEGAL_CALL), _CALL_IN_PROGRESS)
        try:
            yield
        finally:
            self.lock.release()


# The session of the Camera that connected last, while it holds the process's one session.
_owner: Optional[_Session] = None
_owner_lock = threading.Lock()


def _took_session(session: _Session) -> None:
    global _owner
    with _owner_lock:
        if _owner is not None and _owner is not session:
            _owner.connected = False  # its session had ended, or the library would have refused
        _owner = session
        session.connected = True
        session.lost = False


def _session_ended(session: _Session) -> None:
    """The Camera's session is gone; without camera_sessions that is the process's session (the
    library's calls act on it whichever Camera calls)."""
    global _owner
    if session.own is not None:
        session.connected = False
        return
    with _owner_lock:
        if _owner is not None:
            _owner.connected = False
        _owner = None
        session.connected = False


def _disconnect(session: _Session, timeout: int) -> Tuple[int, str, int]:
    wsa = ctypes.c_int(0)
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    own = session.handle_session("Camera.disconnect()")
    if own is None:
        code = shared_library()._camera_disconnect(ctypes.byref(wsa), message, timeout)
    else:
        code = own[0].camera_session_disconnect(own[1], ctypes.byref(wsa), message, timeout)
    if code != ResultCode.CAMERA_ERR_ILLEGAL_CALL:  # -102 touched nothing: a call was in progress
        _session_ended(session)
    return code, _text(message), wsa.value


def _collected(session: _Session, host: str, timeout: int) -> None:
    """Finalizer of a Camera (also at interpreter exit): a session it still holds is
    disconnected, with a warning; its handle of camera_sessions is freed."""
    if session.own is not None:
        _collected_handle(session, host, timeout)
        return
    with _owner_lock:
        holds = session.connected and _owner is session
    if not holds:
        return
    warnings.warn(f"Camera for {host} collected while connected; disconnecting", ResourceWarning)
    try:
        with session.turn("Camera.disconnect()", timeout):
            code, _, _ = _disconnect(session, timeout)
    except CameraError as e:  # a call of another thread still holds the turn (at exit)
        code = e.code
    _log.info("disconnect from %s (Camera collected) returned %d", host, code)


def _collected_handle(session: _Session, host: str, timeout: int) -> None:
    if session.connected:
        warnings.warn(f"Camera for {host} collected while connected; disconnecting",
                      ResourceWarning)
    # Only at interpreter exit can a call of another thread still hold the turn; the session
    # is then left to the end of the process, as the library allows.
    if not session.lock.acquire(timeout=max(timeout, MIN_TIMEOUT_MS) / 1000):
        _log.info("session for %s left open at exit: a call is in progress", host)
        return
    try:
        session.destroy()
    finally:
        session.lock.release()
    _log.info("session for %s ended (Camera collected)", host)


def _several_cameras_note() -> str:
    """Why a second Camera cannot connect without camera_sessions, and where that library is."""
    name = sessions_library_names(os.name == "nt")[0]
    return (f"Without camera_sessions this process has one camera session, and another "
            f"connection holds it. Several cameras at once need the camera_sessions library "
            f"({name}), which is built and installed with camera_control (the same build "
            f"folder, installed tree, Windows ZIP or Debian package libcamera-control1); it "
            f"was not found ({where_looked()}). Put it beside camera_control or set "
            f"{SESSIONS_VARIABLE} to its path.")


def _text(buffer: "ctypes.Array[ctypes.c_char]") -> str:
    value: bytes = buffer.value
    return value.decode("latin-1")


def _arg(text: str) -> bytes:
    return text.encode("latin-1")


def _add_note(exc: BaseException, note: str) -> None:
    """Adds `note` to `exc` as PEP 678 does: add_note() from Python 3.11, whose tracebacks
    show it; before that the __notes__ list alone (logged besides, by the caller)."""
    add_note = getattr(exc, "add_note", None)
    if add_note is not None:
        add_note(note)
        return
    notes = getattr(exc, "__notes__", None)
    if isinstance(notes, list):
        notes.append(note)
    else:
        setattr(exc, "__notes__", [note])


class Camera:
    """One camera session; a context manager that connects on enter and closes on exit.

        with Camera("192.168.1.20", "root", password, timeout=5.0) as cam:
            print(cam.startup_text)
            code, text = cam.cmd("status")    # a Response: also .output, the printed lines
            cam.cmd("acq 5", timeout=60)

    Camera(host, login, password, timeout=5.0, trace=None) connects nothing yet:
      host      the camera's IPv4 address (telnet, port 23)
      login     the login name; password its password (latin-1; never logged or shown)
      timeout   the time limit of each call, in seconds (int or float; 5.0 when not given),
                rounded up to a whole millisecond for the library. At least MIN_TIMEOUT
                (2.0 s; the library refuses less with -3), at most MAX_TIMEOUT (3600 s; more
                is refused at once, as it is most likely milliseconds). cmd() and
                disconnect() take a limit of their own; cmd() also INFINITE (no limit, for
                acquisition commands). Every single wait of a call is bounded by its limit.
      trace     a file path, or "stderr": the library writes its session trace there: every
                call, wait, prompt and byte on the wire, the password hidden
                (CAMERA_CONTROL_TRACE, set for the connect call only). The sessions of a
                process share one trace: the setting counts when the connect opens the
                process's first session.

    Negative results raise CameraError or the subclass of their kind (camera_control._errors).

    Where the camera_sessions library is found (camera_control._sessions_library), each Camera
    has a session of its own, made at its first call and ended by close(), the end of a `with`
    block, or its collection: several Cameras work at once, each from any thread.
    Without it, the process has camera_control's one session: a second Camera cannot connect
    while another is connected (CameraError -102, saying so).

    Threads may share a Camera: its calls take turns. A call waits for the one in progress at
    most its own time limit (MIN_TIMEOUT when smaller), as the library does, then raises
    CameraBusyError (-102). A Camera collected while connected disconnects, with a
    ResourceWarning.
    """

    def __init__(self, host: str, login: str, password: str, timeout: float = DEFAULT_TIMEOUT,
                 trace: Union[str, "os.PathLike[str]", None] = None) -> None:
        """A Camera for `host`, not connected yet; `timeout` in seconds (see Camera)."""
        self.host = host
        self.login = login
        self._password = password
        self.timeout = timeout
        self.trace: Optional[str] = None if trace is None else os.fspath(trace)
        self._startup_text: Optional[str] = None
        self._wsa_status: Optional[int] = None
        self._session = _Session()
        # At collection the Camera's own limit, where the library takes it for a disconnect.
        limit = milliseconds(self.timeout, "Camera()")
        self._finalizer = weakref.finalize(
            self, _collected, self._session, host,
            limit if limit >= MIN_TIMEOUT_MS else MIN_TIMEOUT_MS)

    @property
    def timeout(self) -> float:
        """The time limit of each call in seconds, where the call is given none (see Camera)."""
        return self._timeout

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        self._timeout = checked_seconds(seconds, "Camera()")

    @property
    def startup_text(self) -> Optional[str]:
        """What the camera printed from the telnet greeting to app_main's first prompt, as the
        last successful connect() returned it (login, shell, app_main's banner and "OK> ");
        None before that."""
        return self._startup_text

    @property
    def wsa_status(self) -> Optional[int]:
        """The socket layer's status of the last connect() or disconnect() (Windows:
        WSAStartup's result; 0 elsewhere); None before either."""
        return self._wsa_status

    @property
    def connected(self) -> bool:
        """True from a successful connect until the session is disconnected or ended, or lost:
        a command found the connection gone (CameraError -303 or -14)."""
        return self._session.connected and not self._session.lost

    def __repr__(self) -> str:  # never shows the password
        return f"Camera(host={self.host!r}, login={self.login!r}, connected={self.connected})"

    def _limit(self, timeout: Optional[float], call: str) -> int:
        return milliseconds(self._timeout if timeout is None else timeout, call)

    @staticmethod
    def _raise(call: str, code: int, text: str, note: Optional[str] = None) -> NoReturn:
        raise error_for(call, code, text, note=note or limit_note(code, text))

    def connect(self) -> str:
        """Logs in and starts app_main within the Camera's time limit; returns what the camera
        printed up to its first prompt (also kept as startup_text). A refused login raises
        CameraLoginError (a PermissionError)."""
        call = "Camera.connect()"
        limit = self._limit(None, call)
        try:
            password = _arg(self._password)
        except UnicodeEncodeError:
            raise ValueError("the password has characters beyond latin-1") from None
        wsa = ctypes.c_int(0)
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        _log.info("connecting to %s as %s", self.host, self.login)
        with self._session.turn(call, limit):
            own = self._session.handle_session(call)
            with _trace_setting(self.trace, limit, always_turn=own is None):
                if own is None:
                    code = shared_library()._camera_connect(
                        _arg(self.host), TELNET_PORT, ctypes.byref(wsa), message,
                        _arg(self.login), password, limit)
                    if code >= 0:
                        _took_session(self._session)
                else:
                    code = own[0].camera_session_connect(
                        own[1], _arg(self.host), TELNET_PORT, ctypes.byref(wsa), message,
                        _arg(self.login), password, limit)
                    if code >= 0:
                        self._session.connected = True
                        self._session.lost = False
        self._wsa_status = wsa.value
        text = _text(message)
        if code < 0:
            _log.info("connect to %s returned %d", self.host, code)
            note = None
            if (own is None and code == ResultCode.CAMERA_ERR_ILLEGAL_CALL
                    and _EXISTING_CONNECTION in text and not self._session.connected):
                note = _several_cameras_note()
            self._raise(call, code, text, note)
        _log.info("connected to %s", self.host)
        self._startup_text = text
        return text

    def cmd(self, command: str, timeout: Optional[float] = None) -> Response:
        """Sends one command line and waits for its answer at most `timeout` seconds (the
        Camera's limit when None; INFINITE for no limit, acquisition commands only).

        Returns a Response for a result >= 0: a tuple (code, text), `code, text = cam.cmd(...)`,
        with .output, the lines the command printed. Negative results raise CameraError (a
        time-out: CameraTimeoutError, also a TimeoutError)."""
        call = f"Camera.cmd({command!r})"
        limit = self._limit(timeout, call)
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        with self._session.turn(call, limit):
            own = self._session.handle_session(call)
            if own is None:
                code = shared_library()._camera_cmd(_arg(command), message, limit)
            else:
                code = own[0].camera_session_cmd(own[1], _arg(command), message, limit)
            text = _text(message)
            if _SESSION_ENDED in text:
                _session_ended(self._session)
            elif code in _CONNECTION_GONE:
                self._session.lost = True
        _log.debug("%s returned %d (%d characters)", call, code, len(text))
        if code < 0:
            self._raise(call, code, text)
        return Response(code, text, command)

    def disconnect(self, timeout: Optional[float] = None) -> str:
        """Quits app_main, logs out and closes, each wait at most `timeout` seconds (the
        Camera's limit when None); returns app_main's parting text. The Camera may connect
        again."""
        call = "Camera.disconnect()"
        limit = self._limit(timeout, call)
        with self._session.turn(call, limit):
            code, text, self._wsa_status = _disconnect(self._session, limit)
        _log.info("disconnect from %s returned %d", self.host, code)
        if code < 0:
            self._raise(call, code, text)
        return text

    def close(self, timeout: Optional[float] = None) -> None:
        """Disconnects when connected (as disconnect(timeout) does, raising as it does), then
        frees the Camera's session of camera_sessions, also when disconnecting failed (the
        library then ends the connection politely, else by force). A session that was lost is
        released without raising: its connection is already gone. A later connect makes a new
        session."""
        call = "Camera.close()"
        limit = self._limit(timeout, call)
        try:
            if self._session.connected and self._session.lost:
                with self._session.turn(call, limit):
                    code, _, self._wsa_status = _disconnect(self._session, limit)
                _log.info("lost session to %s released (disconnect returned %d)", self.host, code)
            elif self.connected:
                self.disconnect(timeout)
        finally:
            if self._session.own is not None:
                with self._session.turn(call, limit):
                    self._session.destroy()
                _log.info("session for %s ended", self.host)

    def __enter__(self) -> "Camera":
        self.connect()
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None:
        if exc is None:
            self.close()
            return
        # Leaving on an exception (a time-out, say): close with the shortest limit, as the
        # camera may not answer at all, and let the exception through. A failure to close is
        # logged and noted under it, never raised in its place.
        try:
            self.close(MIN_TIMEOUT)
        except Exception as e:  # noqa: BLE001 (whatever close raised, the block's goes on)
            _log.warning("Camera.close() for %s while leaving on %s failed: %s", self.host,
                         type(exc).__name__, e)
            _add_note(exc, f"Camera.close() on leaving the with block also failed: {e}")
