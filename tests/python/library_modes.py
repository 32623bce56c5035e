"""Which libraries the package uses in a test process: camera_control and camera_sessions
(each Camera a session of its own, the build's default), or camera_control alone (the
process's one session). Test files registered with CAMERA_CONTROL_TEST_LIBRARIES=three-exports
run their cases with camera_control alone (use_libraries_of_the_run in setUpModule)."""

import contextlib
import os
import pathlib
import tempfile

from camera_control import ENVIRONMENT_VARIABLE, SESSIONS_VARIABLE, _library, _sessions_library

MODE_VARIABLE = "CAMERA_CONTROL_TEST_LIBRARIES"


def forget_loaded():
    """The package looks its libraries up again at its next call."""
    _library._library = None
    _sessions_library._lookup = None


@contextlib.contextmanager
def only_camera_control():
    """CAMERA_CONTROL_LIBRARY pointed at a folder that holds camera_control alone (a link to the
    built library, which the test run names in that variable); yields the folder."""
    saved = {name: os.environ.get(name) for name in (ENVIRONMENT_VARIABLE, SESSIONS_VARIABLE)}
    built = pathlib.Path(os.environ[ENVIRONMENT_VARIABLE]).resolve()
    with tempfile.TemporaryDirectory(prefix="camera-control-alone-") as folder:
        (pathlib.Path(folder) / "libcamera_control.so.1").symlink_to(built)
        os.environ[ENVIRONMENT_VARIABLE] = folder
        os.environ.pop(SESSIONS_VARIABLE, None)
        forget_loaded()
        try:
            yield pathlib.Path(folder)
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
            forget_loaded()


_run_libraries = contextlib.ExitStack()


def use_libraries_of_the_run():
    """setUpModule: camera_control alone when the run asks for it, with camsim addresses of
    its own (the same cases of both runs go on at once)."""
    if os.environ.get(MODE_VARIABLE) == "three-exports":
        _run_libraries.enter_context(only_camera_control())
        salt = os.environ.get("CAMSIM_ADDRESS_SALT", "")
        os.environ["CAMSIM_ADDRESS_SALT"] = salt + "three-exports."


def end_libraries_of_the_run():
    """tearDownModule."""
    _run_libraries.close()


def handle_sessions():
    """Whether Cameras get sessions of their own (camera_sessions found and loaded)."""
    return _sessions_library.sessions_library() is not None


def stand_in(lib):
    """`lib` takes the place of the library the Cameras use: camera_sessions where it was found,
    else camera_control."""
    if handle_sessions():
        _sessions_library._lookup = (lib, "a stand-in")
    else:
        _library._library = lib
