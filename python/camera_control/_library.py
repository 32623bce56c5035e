"""Finding and loading the shared library camera_control, and declaring its three functions
(camera_sessions is looked for in the folder where camera_control is found: _sessions_library).

Search order (the first file that exists wins):
  1. the environment variable CAMERA_CONTROL_LIBRARY: the library's path, or a folder
     holding it (when set, nothing else is searched);
  2. next to this package (in its folder or the folder above it);
  3. Windows: a bin/ folder beside the package or in any folder above it, as an installed
     tree (<prefix>/bin) and the release ZIP (bin/ beside python/) lay it out;
  4. an installed tree, from <prefix>/share/camera_control/python: <prefix>/lib/<multiarch>
     (Debian: lib/x86_64-linux-gnu), <prefix>/lib64, <prefix>/lib;
  5. the source tree's build: build/default/src (Windows: build/windows/src);
  6. the system's own search by name (libcamera_control.so.1, camera_control.dll).
"""

from __future__ import annotations

import ctypes
import logging
import os
import pathlib
import sysconfig
import threading
from typing import Any, Iterator, List, Mapping, Optional, Union

ENVIRONMENT_VARIABLE = "CAMERA_CONTROL_LIBRARY"

_log = logging.getLogger("camera_control")

_PACKAGE_DIR = pathlib.Path(__file__).resolve().parent

# Handles from os.add_dll_directory; a folder stays on the DLL search path while its handle lives.
_dll_directories: List[Any] = []


def library_names(windows: bool) -> List[str]:
    if windows:
        return ["camera_control.dll"]
    return ["libcamera_control.so.1", "libcamera_control.so"]


def _multiarch_dirs(prefix: pathlib.Path) -> Iterator[pathlib.Path]:
    triplet = sysconfig.get_config_var("MULTIARCH")
    if triplet:
        yield prefix / "lib" / triplet
    lib = prefix / "lib"
    if lib.is_dir():
        yield from sorted(p for p in lib.glob("*-linux-*") if p.is_dir())


def candidate_paths(package_dir: pathlib.Path, windows: bool) -> Iterator[pathlib.Path]:
    """The places searched after the environment variable, in order (files may not exist)."""
    names = library_names(windows)
    folders: List[pathlib.Path] = [package_dir, package_dir.parent]
    if windows:
        folders += [folder / "bin" for folder in [package_dir, *package_dir.parents]]
    python_dir = package_dir.parent
    if python_dir.parts[-3:] == ("share", "camera_control", "python"):
        prefix = python_dir.parents[2]
        if not windows:  # on Windows the DLL is in <prefix>/bin, searched above
            folders += [*_multiarch_dirs(prefix), prefix / "lib64", prefix / "lib"]
    build = package_dir.parent.parent / "build"
    folders.append(build / ("windows" if windows else "default") / "src")
    for folder in folders:
        for name in names:
            yield folder / name


def find_library(environ: Optional[Mapping[str, str]] = None,
                 package_dir: Optional[pathlib.Path] = None,
                 windows: Optional[bool] = None) -> Optional[pathlib.Path]:
    """The library file to load, or None to leave the search to the system loader.

    Raises FileNotFoundError when CAMERA_CONTROL_LIBRARY names nothing that holds the library.
    """
    environ = os.environ if environ is None else environ
    package_dir = _PACKAGE_DIR if package_dir is None else package_dir
    windows = os.name == "nt" if windows is None else windows
    configured = environ.get(ENVIRONMENT_VARIABLE)
    if configured:
        path = pathlib.Path(configured)
        if path.is_dir():
            found = [path / name for name in library_names(windows) if (path / name).is_file()]
            if found:
                return found[0]
        elif path.is_file():
            return path
        raise FileNotFoundError(f"{ENVIRONMENT_VARIABLE}={configured}: no camera_control library there")
    return next((p for p in candidate_paths(package_dir, windows) if p.is_file()), None)


def add_dll_directory(path: pathlib.Path) -> None:
    """Windows: the folder of the DLL at `path` goes on the DLL search path (Python 3.8+ no
    longer searches PATH for a DLL's dependencies)."""
    if os.name == "nt" and hasattr(os, "add_dll_directory") and path.parent.is_dir():
        _dll_directories.append(os.add_dll_directory(str(path.parent.resolve())))


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    c_int_p = ctypes.POINTER(ctypes.c_int)
    lib._camera_connect.argtypes = [ctypes.c_char_p, ctypes.c_int, c_int_p, ctypes.c_char_p,
                                    ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib._camera_connect.restype = ctypes.c_int32
    lib._camera_cmd.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib._camera_cmd.restype = ctypes.c_int32
    lib._camera_disconnect.argtypes = [c_int_p, ctypes.c_char_p, ctypes.c_int]
    lib._camera_disconnect.restype = ctypes.c_int32
    return lib


def load_library(path: Union[str, "os.PathLike[str]", None] = None) -> ctypes.CDLL:
    """Loads the library (from `path`, else as found by find_library) and declares the three
    functions. The functions are __cdecl on Windows, so this is a CDLL there too."""
    if path is None:
        path = find_library()
    if path is None:
        name = library_names(os.name == "nt")[0]
        _log.debug("loading %s through the system's library search", name)
        try:
            return _declare(ctypes.CDLL(name))
        except OSError:
            raise OSError(f"camera_control library not found: set {ENVIRONMENT_VARIABLE} to its "
                          "path") from None
    path = pathlib.Path(path)
    add_dll_directory(path)
    _log.debug("loading %s", path)
    return _declare(ctypes.CDLL(str(path)))


_library: Optional[ctypes.CDLL] = None
_library_lock = threading.Lock()


def shared_library() -> ctypes.CDLL:
    """The library, loaded on first use."""
    global _library
    with _library_lock:
        if _library is None:
            _library = load_library()
        return _library
