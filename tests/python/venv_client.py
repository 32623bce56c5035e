"""Run by venv_install.py with the interpreter of the fresh environment: the installed
package (its files, version and marker) in a whole session against camsim."""

import importlib.metadata
import os
import pathlib
import sys

import camera_control
from camera_control import Camera, CameraArgumentError, CameraLoginError
from camsim_support import Camsim


def check(condition, what):
    if not condition:
        sys.exit(f"FAILED: {what}")


def main():
    venv = pathlib.Path(os.environ["VENV_DIR"]).resolve()
    package = pathlib.Path(camera_control.__file__).resolve().parent
    check(venv in package.parents, f"camera_control imported from {package}, not from {venv}")
    check((package / "py.typed").is_file(), "py.typed is installed")
    version = os.environ["CAMERA_CONTROL_PROJECT_VERSION"]
    check(camera_control.__version__ == version, f"__version__ {camera_control.__version__}")
    check(importlib.metadata.version("camera_control") == version,
          f"installed version {importlib.metadata.version('camera_control')}")

    with Camsim("python.venv_install") as sim:
        try:
            Camera(sim.address, "root", sim.password + "x").connect()
            check(False, "a wrong password is refused")
        except CameraLoginError as e:
            check(isinstance(e, PermissionError), f"wrong password: {e!r}")
        with Camera(sim.address, "root", sim.password, timeout=2.5) as cam:
            check("app_main 3.1.4 (camsim)" in cam.startup_text, "start-up text")
            code, text = cam.cmd("status")
            check(code == 0 and "camera status\r\n" in text, f"status: {code} {text!r}")
            output = cam.cmd("status", timeout=3).output
            check(output.startswith("camera status\n  mode: normal\n"), f"output {output!r}")
            check(cam.cmd("err 12")[0] == 12, "err 12 gives 12")
            try:
                cam.cmd("Status")
                check(False, "Status is refused")
            except CameraArgumentError as e:
                check(e.code == camera_control.CAMERA_ERR_ARG_INVALID and isinstance(e, ValueError),
                      f"Status: {e!r}")
        check(not cam.connected, "disconnected")
    print(f"installed package {version} from {package}: a session against camsim passed")


if __name__ == "__main__":
    main()
