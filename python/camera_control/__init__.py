"""Python access to the camera_control shared library (ctypes).

    from camera_control import Camera, CameraError

    with Camera("192.168.1.20", "root", password, timeout=5.0) as cam:   # connects
        print(cam.startup_text)
        code, text = cam.cmd("status")                       # code >= 0
        print(cam.cmd("status").output)                      # the lines it printed
        try:
            cam.cmd("acq 5", timeout=20)                     # seconds
        except CameraError as e:                             # negative codes
            print(e.code, e.message)
                                                             # disconnects, also on an exception

Time limits are in seconds (int or float), as socket and subprocess take them: at least
MIN_TIMEOUT (2.0), at most MAX_TIMEOUT (3600), or INFINITE for an acquisition command.
cmd() returns a Response: a (code, text) tuple with .output, the lines the command printed.
Negative codes raise CameraError, or the subclass for their kind: CameraArgumentError (also a
ValueError), CameraLoginError (a refused login; also a PermissionError), CameraTimeoutError
(also a TimeoutError), CameraConnectionError (also a ConnectionError), CameraBusyError
(another call of the session in progress). ResultCode holds the library's codes. Where the
library is searched: camera_control._library (the environment variable
CAMERA_CONTROL_LIBRARY comes first). Where the camera_sessions library is found beside it
(camera_control._sessions_library; CAMERA_SESSIONS_LIBRARY comes first), each Camera has a
session of its own, and several cameras work at once from threads of one process; without
it, the process has one session. Texts are decoded as latin-1, byte for byte; commands,
login and password are encoded the same way. The module logs to the logger "camera_control"
(connect and disconnect at INFO, commands at DEBUG); the password is never logged.
"""

import logging as _logging

from . import _codes
from ._camera import Camera as Camera
from ._codes import *  # noqa: F401,F403  (the sizes, ResultCode and its CAMERA_* members)
from ._errors import CameraArgumentError as CameraArgumentError
from ._errors import CameraBusyError as CameraBusyError
from ._errors import CameraConnectionError as CameraConnectionError
from ._errors import CameraError as CameraError
from ._errors import CameraLoginError as CameraLoginError
from ._errors import CameraTimeoutError as CameraTimeoutError
from ._errors import error_for as error_for
from ._library import ENVIRONMENT_VARIABLE as ENVIRONMENT_VARIABLE
from ._library import find_library as find_library
from ._library import load_library as load_library
from ._library import shared_library as _lib
from ._response import Response as Response
from ._sessions_library import SESSIONS_VARIABLE as SESSIONS_VARIABLE
from ._sessions_library import find_sessions_library as find_sessions_library
from ._sessions_library import load_sessions_library as load_sessions_library
from ._timeouts import DEFAULT_TIMEOUT as DEFAULT_TIMEOUT
from ._timeouts import MAX_TIMEOUT as MAX_TIMEOUT
from ._timeouts import MIN_TIMEOUT as MIN_TIMEOUT

__version__ = "1.0.0"

__all__ = [
    "Camera", "Response", "CameraError", "CameraArgumentError", "CameraLoginError",
    "CameraTimeoutError", "CameraConnectionError", "CameraBusyError", "DEFAULT_TIMEOUT",
    "MIN_TIMEOUT", "MAX_TIMEOUT", "ENVIRONMENT_VARIABLE", "error_for", "find_library",
    "load_library", "SESSIONS_VARIABLE", "find_sessions_library", "load_sessions_library",
    "__version__",
]
__all__ += _codes.__all__

_logging.getLogger("camera_control").addHandler(_logging.NullHandler())
