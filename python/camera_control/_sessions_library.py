"""Finding and loading the camera_sessions library, which gives every Camera a session of its
own, and declaring its five functions.

camera_sessions is built and installed with camera_control, in the same folder; without it,
the process has camera_control's one session, shared by all its Cameras. Where it is looked for:
  1. the environment variable CAMERA_SESSIONS_LIBRARY: its path, or a folder holding it (when
     set, nothing else is searched);
  2. else beside the camera_control library that camera_control._library finds (its
     environment variable CAMERA_CONTROL_LIBRARY, the package's own places): in that folder;
  3. when that search leaves camera_control to the system's loader, the system's own search by
     name (libcamera_sessions.so.1, camera_sessions.dll).
Both libraries come from one place, so that the package never pairs two different builds.
"""

from __future__ import annotations

import ctypes
import logging
import os
import pathlib
import threading
from typing import List, Mapping, Optional, Tuple, Union

from . import _library

SESSIONS_VARIABLE = "CAMERA_SESSIONS_LIBRARY"

_log = logging.getLogger("camera_control")


def sessions_library_names(windows: bool) -> List[str]:
    if windows:
        return ["camera_sessions.dll"]
    return ["libcamera_sessions.so.1", "libcamera_sessions.so"]


def _in_folder(folder: pathlib.Path, windows: bool) -> Optional[pathlib.Path]:
    return next((folder / name for name in sessions_library_names(windows)
                 if (folder / name).is_file()), None)


def find_sessions_library(environ: Optional[Mapping[str, str]] = None,
                          package_dir: Optional[pathlib.Path] = None,
                          windows: Optional[bool] = None) -> Union[pathlib.Path, str, None]:
    """The camera_sessions file to load; or its name (a str) for the system's own search, where
    camera_control is left to that search too; or None when there is none beside the
    camera_control library found.

    Raises FileNotFoundError when CAMERA_SESSIONS_LIBRARY names nothing that holds the library,
    or CAMERA_CONTROL_LIBRARY names nothing that holds camera_control.
    """
    environ = os.environ if environ is None else environ
    windows = os.name == "nt" if windows is None else windows
    configured = environ.get(SESSIONS_VARIABLE)
    if configured:
        path = pathlib.Path(configured)
        found = _in_folder(path, windows) if path.is_dir() else path if path.is_file() else None
        if found is None:
            raise FileNotFoundError(f"{SESSIONS_VARIABLE}={configured}: no camera_sessions "
                                    "library there")
        return found
    control = _library.find_library(environ, package_dir, windows)
    if control is None:
        return sessions_library_names(windows)[0]
    return _in_folder(control.parent, windows)


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    handle = ctypes.c_void_p
    c_int_p = ctypes.POINTER(ctypes.c_int)
    lib.camera_session_create.argtypes = []
    lib.camera_session_create.restype = handle
    lib.camera_session_connect.argtypes = [handle, ctypes.c_char_p, ctypes.c_int, c_int_p,
                                           ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                           ctypes.c_int]
    lib.camera_session_connect.restype = ctypes.c_int32
    lib.camera_session_cmd.argtypes = [handle, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib.camera_session_cmd.restype = ctypes.c_int32
    lib.camera_session_disconnect.argtypes = [handle, c_int_p, ctypes.c_char_p, ctypes.c_int]
    lib.camera_session_disconnect.restype = ctypes.c_int32
    lib.camera_session_destroy.argtypes = [handle]
    lib.camera_session_destroy.restype = None
    return lib


def load_sessions_library(path: Union[str, "os.PathLike[str]"]) -> ctypes.CDLL:
    """Loads camera_sessions from `path` and declares its five functions (__cdecl on Windows,
    so a CDLL there too)."""
    path = pathlib.Path(path)
    _library.add_dll_directory(path)
    _log.debug("loading %s", path)
    return _declare(ctypes.CDLL(str(path)))


def _look_up() -> Tuple[Optional[ctypes.CDLL], str]:
    found = find_sessions_library()
    if isinstance(found, str):
        _log.debug("loading %s through the system's library search", found)
        try:
            return _declare(ctypes.CDLL(found)), found
        except OSError:
            return None, f"the system's library search found no {found}"
    if found is None:
        control = _library.find_library()
        folder = control.parent if control is not None else "?"
        return None, f"none in {folder}, beside camera_control"
    return load_sessions_library(found), str(found)


# (the library or None, where it was found or looked for), once looked up.
_lookup: Optional[Tuple[Optional[ctypes.CDLL], str]] = None
_lookup_lock = threading.Lock()


def sessions_library() -> Optional[ctypes.CDLL]:
    """camera_sessions, loaded on first use; None when there is none to use."""
    return _looked_up()[0]


def where_looked() -> str:
    """Where camera_sessions was found, or where it was looked for in vain."""
    return _looked_up()[1]


def _looked_up() -> Tuple[Optional[ctypes.CDLL], str]:
    global _lookup
    with _lookup_lock:
        if _lookup is None:
            _lookup = _look_up()
            if _lookup[0] is None:
                _log.info("camera_sessions not found (%s): the Cameras of this process share "
                          "camera_control's one session", _lookup[1])
        return _lookup
