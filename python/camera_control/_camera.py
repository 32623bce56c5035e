"""Camera: one camera session over the library's three functions."""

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

_log = logging.getLogger("camera_control")

# The library's notice after a command that ended the session (quit command, SIGTERM).
_SESSION_ENDED = "Info: Camera firmware quitted"

# What the library answers a call that does not get its turn; a Camera gives the same answer
# when another thread's call on it holds the turn for longer than this call's time limit.
_CALL_IN_PROGRESS = ("Error -102: ORVEL_ERROR_ILLEGAL_CALL; Another camera call is in progress, "
                     "please make one call at a time.\n")


# The library opens its session trace at connect where this variable says (a file, "stderr",
# or "debug" on Windows).
TRACE_VARIABLE = "CAMERA_CONTROL_TRACE"

# Connects take turns on the process environment, so that the trace setting of one Camera's
# connect is never seen by another's.
_environment_lock = threading.Lock()


@contextlib.contextmanager
def _trace_setting(trace: Optional[str], timeout: int) -> Iterator[None]:
    """CAMERA_CONTROL_TRACE set to `trace` (when given) around a connect call, then put back."""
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
    """What a Camera shares with its finalizer: the lock its calls take turns on and whether
    it holds the process's session."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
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
    """The process's session is gone (the library's calls act on it whichever Camera calls)."""
    global _owner
    with _owner_lock:
        if _owner is not None:
            _owner.connected = False
        _owner = None
        session.connected = False


def _disconnect(session: _Session, timeout: int) -> Tuple[int, str, int]:
    wsa = ctypes.c_int(0)
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    code = shared_library()._camera_disconnect(ctypes.byref(wsa), message, timeout)
    if code != ResultCode.CAMERA_ERR_ILLEGAL_CALL:  # -102 touched nothing: a call was in progress
        _session_ended(session)
    return code, _text(message), wsa.value


def _collected(session: _Session, host: str, timeout: int) -> None:
    """Finalizer of a Camera: a session it still holds is disconnected, with a warning."""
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


def _text(buffer: "ctypes.Array[ctypes.c_char]") -> str:
    value: bytes = buffer.value
    return value.decode("latin-1")


def _arg(text: str) -> bytes:
    return text.encode("latin-1")


class Camera:
    """One camera session; a context manager that connects on enter and disconnects on exit.

    Threads may share a Camera: its calls take turns. A call waits for the one in progress at
    most its own time limit (MIN_TIMEOUT_MS when smaller), as the library does, then raises
    CameraError -102. A Camera collected while connected disconnects, with a ResourceWarning.

    With `trace` (a file path, or "stderr"), the library writes its session trace there: every
    call, wait, prompt and byte on the wire, the password hidden (CAMERA_CONTROL_TRACE, set for
    the connect call only).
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
        with self._session.turn("connect", self.timeout), \
                _trace_setting(self.trace, self.timeout):
            code = shared_library()._camera_connect(_arg(self.host), TELNET_PORT, ctypes.byref(wsa),
                                                    message, _arg(self.login), password,
                                                    self.timeout)
            if code >= 0:
                _took_session(self._session)
        self.wsa_status = wsa.value
        text = _text(message)
        if code < 0:
            _log.info("connect to %s returned %d", self.host, code)
            raise error_for("connect", code, text)
        _log.info("connected to %s", self.host)
        self.startup_text = text
        return text

    def cmd(self, command: str, timeout: Optional[int] = None) -> Tuple[int, str]:
        """Sends one command line; returns (code, text) for code >= 0, raises CameraError else."""
        limit = self.timeout if timeout is None else timeout
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        call = f"cmd {command!r}"
        with self._session.turn(call, limit):
            code = shared_library()._camera_cmd(_arg(command), message, limit)
            text = _text(message)
            if _SESSION_ENDED in text:
                _session_ended(self._session)
        _log.debug("%s returned %d (%d characters)", call, code, len(text))
        if code < 0:
            raise error_for(call, code, text)
        return code, text

    def disconnect(self, timeout: Optional[int] = None) -> str:
        """Quits app_main, logs out and closes; returns app_main's parting text."""
        limit = self.timeout if timeout is None else timeout
        with self._session.turn("disconnect", limit):
            code, text, self.wsa_status = _disconnect(self._session, limit)
        _log.info("disconnect from %s returned %d", self.host, code)
        if code < 0:
            raise error_for("disconnect", code, text)
        return text

    def __enter__(self) -> "Camera":
        self.connect()
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None:
        if not self.connected:
            return
        if exc_type is None:
            self.disconnect()
            return
        # Leaving on an exception: disconnect anyway, and let the first exception through.
        try:
            self.disconnect()
        except CameraError:
            pass
