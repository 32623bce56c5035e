"""Exceptions for negative result codes: CameraError and a subclass per kind of failure.

Each one carries the call, the code and the library's text, and is also the built-in
exception a Python program expects for that kind of failure:

    CameraArgumentError    ValueError       a refused argument (-3)
      CameraLoginError     PermissionError  the camera refused the login (-3, "Camera login
                                            failure"); still a CameraArgumentError
    CameraTimeoutError     TimeoutError     the camera or the session lock did not answer in time
    CameraConnectionError  ConnectionError  no connection made, none ready, or it ended
    CameraBusyError        -                another call of the session was in progress (-102,
                                            "Another camera call is in progress")

The library's texts name its C functions; str() of an exception names the Python calls
instead (Camera.connect() for _camera_connect(...)), and .message keeps the library's text.
"""

from __future__ import annotations

from typing import Dict, Optional, Type

from ._codes import ResultCode

# The C calls the library's texts name, and the Python calls a program makes instead.
_PYTHON_CALLS = [
    ("_camera_connect(...)", "Camera.connect()"),
    ("_camera_cmd(...)", "Camera.cmd()"),
    ("_camera_disconnect(...)", "Camera.disconnect()"),
]

# What tells two answers apart that share a code.
LOGIN_REFUSED = "Camera login failure"
CALL_IN_PROGRESS = "Another camera call is in progress"


def in_python_terms(text: str) -> str:
    """The library's text with the Python calls where it names its C functions."""
    for c_call, python_call in _PYTHON_CALLS:
        text = text.replace(c_call, python_call)
    return text


class CameraError(Exception):
    """A call returned a negative code; .code is the code, .message the library's text, .note
    what the package adds to explain it (or None), after the library's text in str()."""

    def __init__(self, call: str, code: int, message: str, note: Optional[str] = None) -> None:
        text = f"{call} returned {code}: {in_python_terms(message).strip()}"
        super().__init__(text if note is None else f"{text}\n{note}")
        self.call = call
        self.code = code
        self.message = message
        self.note = note


class CameraArgumentError(CameraError, ValueError):
    """The library refused an argument (-3), or the camera refused the login (-3, raised as
    the subclass CameraLoginError)."""


class CameraLoginError(CameraArgumentError, PermissionError):
    """The camera refused the login name or password (-3, "Camera login failure")."""


class CameraTimeoutError(CameraError, TimeoutError):
    """The camera did not answer in time (-202), or the session lock was not obtained (-222)."""


class CameraConnectionError(CameraError, ConnectionError):
    """The connection was not made (-7), no session is ready (-14), or it ended (-301, -303)."""


class CameraBusyError(CameraError):
    """Another call of the same session was in progress for longer than this call's time limit
    (-102, "Another camera call is in progress"); the call did nothing. Without camera_sessions
    all Cameras of a process share one session. Another -102, a connect while the session is
    connected ("Existing Camera Connection"), stays a CameraError."""


_CLASS_FOR_CODE: Dict[int, Type[CameraError]] = {
    ResultCode.CAMERA_ERR_ARG_INVALID: CameraArgumentError,
    ResultCode.CAMERA_ERR_TIMEOUT: CameraTimeoutError,
    ResultCode.CAMERA_ERR_MUTEX_TIMEOUT: CameraTimeoutError,
    ResultCode.CAMERA_ERR_SOCK_CONNECT: CameraConnectionError,
    ResultCode.CAMERA_ERR_NOT_READY: CameraConnectionError,
    ResultCode.CAMERA_ERR_THREAD_CON_CLOSED: CameraConnectionError,
    ResultCode.CAMERA_ERR_THREAD_RETURNED: CameraConnectionError,
}


def error_for(call: str, code: int, message: str, note: Optional[str] = None) -> CameraError:
    """The exception for a negative code: its own class where it has one, else CameraError.
    Where one code has answers of different kinds, the library's text tells them apart."""
    cls = _CLASS_FOR_CODE.get(code, CameraError)
    if code == ResultCode.CAMERA_ERR_ARG_INVALID and LOGIN_REFUSED in message:
        cls = CameraLoginError
    elif code == ResultCode.CAMERA_ERR_ILLEGAL_CALL and CALL_IN_PROGRESS in message:
        cls = CameraBusyError
    return cls(call, code, message, note)
