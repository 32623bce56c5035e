"""Python access to the camera_control shared library (ctypes).

    from camera_control import Camera, CameraError

    with Camera("192.168.1.20", "root", password) as cam:   # connects
        print(cam.startup_text)
        code, text = cam.cmd("status")                       # code >= 0
        try:
            cam.cmd("acq 5", timeout=20000)
        except CameraError as e:                             # negative codes
            print(e.code, e.message)
                                                             # disconnects, also on an exception

Negative codes raise CameraError, or the subclass for their kind: CameraArgumentError (also a
ValueError), CameraTimeoutError (also a TimeoutError), CameraConnectionError (also a
ConnectionError). ResultCode holds the library's codes. Where the library is searched:
camera_control._library (the environment variable CAMERA_CONTROL_LIBRARY comes first).
Where the camera_sessions library is found beside it (camera_control._sessions_library;
CAMERA_SESSIONS_LIBRARY comes first), each Camera has a session of its own, and several
cameras work at once from threads of one process; without it, the process has one session.
Texts are decoded as latin-1, byte for byte; commands, login and password are encoded the
same way. The module logs to the logger "camera_control" (connect and disconnect at INFO,
commands at DEBUG); the password is never logged.
"""

import logging as _logging

from ._camera import Camera
from . import _codes
from ._codes import *  # noqa: F401,F403  (the sizes, ResultCode and its CAMERA_* members)
from ._errors import (CameraArgumentError, CameraConnectionError, CameraError, CameraTimeoutError,
                      error_for)
from ._library import ENVIRONMENT_VARIABLE, find_library, load_library
from ._library import shared_library as _lib
from ._sessions_library import SESSIONS_VARIABLE, find_sessions_library, load_sessions_library

__version__ = "1.0.0"

__all__ = [
    "Camera", "CameraError", "CameraArgumentError", "CameraTimeoutError", "CameraConnectionError",
    "ENVIRONMENT_VARIABLE", "error_for", "find_library", "load_library", "SESSIONS_VARIABLE",
    "find_sessions_library", "load_sessions_library", "__version__",
] + _codes.__all__

_logging.getLogger("camera_control").addHandler(_logging.NullHandler())
