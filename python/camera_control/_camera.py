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
from typing import Iterator, Optional, Tuple, Type, Union

from ._codes import MESSAGE_SIZE, MIN_TIMEOUT_MS, TELNET_PORT, ResultCode
from ._errors import CameraError, error_for
from ._library import shared_library
from ._sessions_library import (SESSIONS_VARIABLE, sessions_library, sessions_library_names,
                                where_looked)

_log = logging.getLogger("camera_control")

# The library's notice after a command that ended the session (quit command, SIGTERM).
_SESSION_ENDED = "Info: Camera firmware quitted"

# What the library answers a call that does not get its turn; a Camera gives the same answer
# when another thread's call on it holds the turn for longer than this call's time limit.
_CALL_IN_PROGRESS = ("Error -102: ORVEL_ERROR_ILLEGAL_CALL; Another camera call is in progress, "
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
        raise CameraError("connect", int(ResultCode.CAMERA_ERR_ILLEGAL_CALL), _CALL_IN_PROGRESS)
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
    connected (without camera_sessions: whether it holds the process's session), and its handle
    of camera_sessions while it has one."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.connected = False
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
            raise CameraError(call, int(ResultCode.CAMERA_ERR_ILLEGAL_CALL), _CALL_IN_PROGRESS)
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
    own = session.handle_session("disconnect")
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
        with session.turn("disconnect", timeout):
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


class Camera:
    """One camera session; a context manager that connects on enter and closes on exit.

    Where the camera_sessions library is found (camera_control._sessions_library), each Camera
    has a session of its own, made at its first call and ended by close(), the end of a `with`
    block, or its collection: several Cameras work at once, each from any thread.
    Without it, the process has camera_control's one session: a second Camera cannot connect
    while another is connected (CameraError -102, saying so).

    Threads may share a Camera: its calls take turns. A call waits for the one in progress at
    most its own time limit (MIN_TIMEOUT_MS when smaller), as the library does, then raises
    CameraError -102. A Camera collected while connected disconnects, with a ResourceWarning.

    With `trace` (a file path, or "stderr"), the library writes its session trace there: every
    call, wait, prompt and byte on the wire, the password hidden (CAMERA_CONTROL_TRACE, set for
    the connect call only). The sessions of a process share one trace: the setting counts when
    the connect opens the process's first session.
    """

    def __init__(self, host: str, login: str, password: str, timeout: int = 5000,
                 trace: Union[str, "os.PathLike[str]", None] = None) -> None:
        self.host = host
        self.login = login
        self._password = password
        self.timeout = timeout
        self.trace: Optional[str] = None if trace is None else os.fspath(trace)
        self.startup_text: Optional[str] = None
        self.wsa_status: Optional[int] = None
        self._session = _Session()
        self._finalizer = weakref.finalize(self, _collected, self._session, host, timeout)

    @property
    def connected(self) -> bool:
        """True from a successful connect until the session is disconnected or ended."""
        return self._session.connected

    def __repr__(self) -> str:  # never shows the password
        return f"Camera(host={self.host!r}, login={self.login!r}, connected={self.connected})"

    def connect(self) -> str:
        """Logs in and starts app_main; returns what the camera printed up to its first prompt."""
        try:
            password = _arg(self._password)
        except UnicodeEncodeError:
            raise ValueError("the password has characters beyond latin-1") from None
        wsa = ctypes.c_int(0)
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        _log.info("connecting to %s as %s", self.host, self.login)
        with self._session.turn("connect", self.timeout):
            own = self._session.handle_session("connect")
            with _trace_setting(self.trace, self.timeout, always_turn=own is None):
                if own is None:
                    code = shared_library()._camera_connect(
                        _arg(self.host), TELNET_PORT, ctypes.byref(wsa), message,
                        _arg(self.login), password, self.timeout)
                    if code >= 0:
                        _took_session(self._session)
                else:
                    code = own[0].camera_session_connect(
                        own[1], _arg(self.host), TELNET_PORT, ctypes.byref(wsa), message,
                        _arg(self.login), password, self.timeout)
                    if code >= 0:
                        self._session.connected = True
        self.wsa_status = wsa.value
        text = _text(message)
        if code < 0:
            _log.info("connect to %s returned %d", self.host, code)
            note = None
            if (own is None and code == ResultCode.CAMERA_ERR_ILLEGAL_CALL
                    and _EXISTING_CONNECTION in text and not self.connected):
                note = _several_cameras_note()
            raise error_for("connect", code, text, note=note)
        _log.info("connected to %s", self.host)
        self.startup_text = text
        return text

    def cmd(self, command: str, timeout: Optional[int] = None) -> Tuple[int, str]:
        """Sends one command line; returns (code, text) for code >= 0, raises CameraError else."""
        limit = self.timeout if timeout is None else timeout
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        call = f"cmd {command!r}"
        with self._session.turn(call, limit):
            own = self._session.handle_session(call)
            if own is None:
                code = shared_library()._camera_cmd(_arg(command), message, limit)
            else:
                code = own[0].camera_session_cmd(own[1], _arg(command), message, limit)
            text = _text(message)
            if _SESSION_ENDED in text:
                _session_ended(self._session)
        _log.debug("%s returned %d (%d characters)", call, code, len(text))
        if code < 0:
            raise error_for(call, code, text)
        return code, text

    def disconnect(self, timeout: Optional[int] = None) -> str:
        """Quits app_main, logs out and closes; returns app_main's parting text. The Camera may
        connect again."""
        limit = self.timeout if timeout is None else timeout
        with self._session.turn("disconnect", limit):
            code, text, self.wsa_status = _disconnect(self._session, limit)
        _log.info("disconnect from %s returned %d", self.host, code)
        if code < 0:
            raise error_for("disconnect", code, text)
        return text

    def close(self) -> None:
        """Disconnects when connected (raising as disconnect() does), then frees the Camera's
        session of camera_sessions, also when disconnecting failed (the library then ends the
        connection politely, else by force). A later connect makes a new session."""
        try:
            if self.connected:
                self.disconnect()
        finally:
            if self._session.own is not None:
                with self._session.turn("close", self.timeout):
                    self._session.destroy()
                _log.info("session for %s ended", self.host)

    def __enter__(self) -> "Camera":
        self.connect()
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None:
        if exc_type is None:
            self.close()
            return
        # Leaving on an exception: close anyway, and let the first exception through.
        try:
            self.close()
        except CameraError:
            pass
