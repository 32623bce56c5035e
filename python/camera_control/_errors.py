"""Exceptions for negative result codes: CameraError and a subclass per kind of failure.

Each one carries the call, the code and the library's text, and is also the built-in
exception a Python program expects for that kind of failure:

    CameraArgumentError    ValueError       a refused argument, a refused login (-3)
    CameraTimeoutError     TimeoutError     the camera or the session lock did not answer in time
    CameraConnectionError  ConnectionError  no connection made, none ready, or it ended
"""

from __future__ import annotations

from typing import Dict, Optional, Type

from ._codes import ResultCode


class CameraError(Exception):
    """A call returned a negative code; .code is the code, .message the library's text, .note
    what the package adds to explain it (or None), after the library's text in str()."""

    def __init__(self, call: str, code: int, message: str, note: Optional[str] = None) -> None:
        text = f"{call} returned {code}: {message.strip()}"
        super().__init__(text if note is None else f"{text}\n{note}")
        self.call = call
        self.code = code
        self.message = message
        self.note = note


class CameraArgumentError(CameraError, ValueError):
    """The library refused an argument, or the camera refused the login (-3)."""


class CameraTimeoutError(CameraError, TimeoutError):
    """The camera did not answer in time (-202), or the session lock was not obtained (-222)."""


class CameraConnectionError(CameraError, ConnectionError):
    """The connection was not made (-7), no session is ready (-14), or it ended (-301, -303)."""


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
    """The exception for a negative code: its own class where it has one, else CameraError."""
    return _CLASS_FOR_CODE.get(code, CameraError)(call, code, message, note)
