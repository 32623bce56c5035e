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

The library is found through the environment variable CAMERA_CONTROL_LIBRARY (a path),
else next to this module, else in an installed tree (../../../lib from
share/camera_control/python), else in the build tree (build/default/src). One session
exists per process. Texts are decoded as latin-1, byte for byte; commands, login and
password are encoded the same way.
"""

import ctypes
import os
import pathlib

__all__ = ["Camera", "CameraError", "load_library", "MESSAGE_SIZE", "TELNET_PORT", "RESULT_CODES"]

MESSAGE_SIZE = 6400
TELNET_PORT = 23
MIN_TIMEOUT_MS = 2000
INFINITE = -1

# Result codes of include/camera_control.h.
RESULT_CODES = {
    0: "CAMERA_OK",
    -1: "CAMERA_ERR_GENERIC",
    -3: "CAMERA_ERR_ARG_INVALID",
    -5: "CAMERA_ERR_WSA",
    -6: "CAMERA_ERR_SOCK_CREATE",
    -7: "CAMERA_ERR_SOCK_CONNECT",
    -14: "CAMERA_ERR_NOT_READY",
    -102: "CAMERA_ERR_ILLEGAL_CALL",
    -201: "CAMERA_ERR_WAIT_ABORT",
    -202: "CAMERA_ERR_TIMEOUT",
    -203: "CAMERA_ERR_WAIT_FAILED",
    -204: "CAMERA_ERR_WAIT_UNKNOWN",
    -205: "CAMERA_ERR_WAIT_SEQUENCE",
    -210: "CAMERA_ERR_EVENT_CREATE",
    -220: "CAMERA_ERR_MUTEX_CREATE",
    -221: "CAMERA_ERR_MUTEX_ABANDONED",
    -222: "CAMERA_ERR_MUTEX_TIMEOUT",
    -223: "CAMERA_ERR_MUTEX_FAILED",
    -224: "CAMERA_ERR_MUTEX_UNKNOWN",
    -301: "CAMERA_ERR_THREAD_CON_CLOSED",
    -303: "CAMERA_ERR_THREAD_RETURNED",
}
globals().update({name: code for code, name in RESULT_CODES.items()})

# The library's notice after a command that ended the session (quit command, SIGTERM).
_SESSION_ENDED = "Info: Camera firmware quitted"


class CameraError(Exception):
    """A call returned a negative code; .message is the library's text."""

    def __init__(self, call, code, message):
        super().__init__(f"{call} returned {code}: {message.strip()}")
        self.call = call
        self.code = code
        self.message = message


def _candidates():
    here = pathlib.Path(__file__).resolve().parent
    names = ["libcamera_control.so", "libcamera_control.so.1", "camera_control.dll",
             "libcamera_control.dylib"]
    for folder in (here, here.parent.parent.parent / "lib", here.parent / "build" / "default" / "src"):
        for name in names:
            yield folder / name


def load_library(path=None):
    """Loads the shared library and declares the three functions."""
    path = path or os.environ.get("CAMERA_CONTROL_LIBRARY")
    if not path:
        path = next((str(p) for p in _candidates() if p.exists()), None)
    if not path:
        raise OSError("camera_control library not found: set CAMERA_CONTROL_LIBRARY to its path")
    lib = ctypes.CDLL(str(path))
    c_int_p = ctypes.POINTER(ctypes.c_int)
    lib._camera_connect.argtypes = [ctypes.c_char_p, ctypes.c_int, c_int_p, ctypes.c_char_p,
                                    ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib._camera_connect.restype = ctypes.c_int32
    lib._camera_cmd.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib._camera_cmd.restype = ctypes.c_int32
    lib._camera_disconnect.argtypes = [c_int_p, ctypes.c_char_p, ctypes.c_int]
    lib._camera_disconnect.restype = ctypes.c_int32
    return lib


_library = None


def _lib():
    global _library
    if _library is None:
        _library = load_library()
    return _library


def _text(buffer):
    return buffer.value.decode("latin-1")


def _arg(text):
    return text.encode("latin-1")


class Camera:
    """One camera session; a context manager that connects on enter and disconnects on exit."""

    def __init__(self, host, login, password, timeout=5000):
        self.host = host
        self.login = login
        self._password = password
        self.timeout = timeout
        self.startup_text = None
        self.wsa_status = None
        self.connected = False
        self._message = ctypes.create_string_buffer(MESSAGE_SIZE)

    def __repr__(self):  # never shows the password
        return f"Camera(host={self.host!r}, login={self.login!r}, connected={self.connected})"

    def connect(self):
        """Logs in and starts app_main; returns what the camera printed up to its first prompt."""
        wsa = ctypes.c_int(0)
        code = _lib()._camera_connect(_arg(self.host), TELNET_PORT, ctypes.byref(wsa), self._message,
                                      _arg(self.login), _arg(self._password), self.timeout)
        self.wsa_status = wsa.value
        text = _text(self._message)
        if code < 0:
            raise CameraError("connect", code, text)
        self.connected = True
        self.startup_text = text
        return text

    def cmd(self, command, timeout=None):
        """Sends one command line; returns (code, text) for code >= 0, raises CameraError else."""
        code = _lib()._camera_cmd(_arg(command), self._message,
                                  self.timeout if timeout is None else timeout)
        text = _text(self._message)
        if _SESSION_ENDED in text:
            self.connected = False
        if code < 0:
            raise CameraError(f"cmd {command!r}", code, text)
        return code, text

    def disconnect(self, timeout=None):
        """Quits app_main, logs out and closes; returns app_main's parting text."""
        wsa = ctypes.c_int(0)
        code = _lib()._camera_disconnect(ctypes.byref(wsa), self._message,
                                         self.timeout if timeout is None else timeout)
        self.connected = False
        self.wsa_status = wsa.value
        text = _text(self._message)
        if code < 0:
            raise CameraError("disconnect", code, text)
        return text

    def __enter__(self):
        self.connect()
        return self

    def __exit__(self, exc_type, exc, tb):
        if not self.connected:
            return False
        if exc_type is None:
            self.disconnect()
            return False
        # Leaving on an exception: disconnect anyway, and let the first exception through.
        try:
            self.disconnect()
        except CameraError:
            pass
        return False
