"""Runs with Debian's python3 where python3-camera-control is installed: the module comes from
/usr/lib/python3/dist-packages without PYTHONPATH, loads the packaged library from the
multiarch directory without CAMERA_CONTROL_LIBRARY (camera_sessions beside it), and runs a session against the packaged
camsim (CAMSIM=/usr/bin/camsim). camsim_support.py lies beside this file.

    python3 installed_python.py VERSION

Exit code 0 when all of it passed."""

import os
import sys
import sysconfig

import camera_control
from camsim_support import Camsim


def mapped_libraries():
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps
                 if "libcamera_control" in line or "libcamera_sessions" in line}
    return sorted(paths)


def main():
    failures = []

    def expect(ok, what):
        print(("ok: " if ok else "FAILED: ") + what, flush=True)
        if not ok:
            failures.append(what)

    version = sys.argv[1]
    package_dir = os.path.dirname(os.path.abspath(camera_control.__file__))
    expect(package_dir == "/usr/lib/python3/dist-packages/camera_control",
           f"camera_control imported from {package_dir}")
    expect(camera_control.__version__ == version,
           f"camera_control.__version__ {camera_control.__version__}, package {version}")
    expect(camera_control.ENVIRONMENT_VARIABLE not in os.environ,
           f"{camera_control.ENVIRONMENT_VARIABLE} is not set")

    with Camsim("debian_package.python") as sim:
        with camera_control.Camera(sim.address, "root", sim.password) as cam:
            expect("OK>" in cam.startup_text, "connect returned the start-up text")
            code, text = cam.cmd("version")
            expect(code == 0 and "app_main" in text, f"version -> {code}: {text!r}")
            code, text = cam.cmd("err 12")
            expect(code == 12, f"err 12 -> {code}")
            try:
                cam.cmd("Status")
                expect(False, "Status raised CameraArgumentError")
            except camera_control.CameraArgumentError as e:
                expect(e.code == camera_control.CAMERA_ERR_ARG_INVALID,
                       f"Status raised CameraArgumentError {e.code}")
        expect(not cam.connected, "the session ended with the with block")

    # A Camera has a session of its own through camera_sessions, which the runtime package
    # installs beside camera_control; whatever is mapped comes from the package.
    libdir = os.path.join("/usr/lib", sysconfig.get_config_var("MULTIARCH"))
    sessions = os.path.join(libdir, "libcamera_sessions.so." + version)
    packaged = {sessions, os.path.join(libdir, "libcamera_control.so." + version)}
    loaded = mapped_libraries()
    expect(sessions in loaded and set(loaded) <= packaged,
           f"the libraries mapped: {loaded}, expected {sessions} (and camera_control's) from "
           f"{libdir}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
