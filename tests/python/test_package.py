"""The package around the calls: version, result codes, exception classes, library search."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

import camera_control
from camera_control import (CameraArgumentError, CameraConnectionError, CameraError,
                            CameraTimeoutError, ResultCode, error_for, find_library,
                            find_sessions_library)

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
PACKAGE_DIR = pathlib.Path(camera_control.__file__).resolve().parent


class VersionTest(unittest.TestCase):
    def test_version_is_the_project_version(self):
        self.assertEqual(camera_control.__version__, os.environ["CAMERA_CONTROL_PROJECT_VERSION"])


class ResultCodeTest(unittest.TestCase):
    def test_enum_holds_exactly_the_header_codes(self):
        header = (SOURCE_DIR / "include" / "camera_control.h").read_text()
        defined = {name: int(value) for name, value in
                   re.findall(r"^#define (CAMERA_(?:OK|ERR_\w+)) \(?(-?\d+)\)?", header, re.M)}
        self.assertEqual({m.name: m.value for m in ResultCode}, defined)
        self.assertEqual(camera_control.RESULT_CODES, {v: k for k, v in defined.items()})

    def test_members_are_ints_and_module_constants(self):
        self.assertEqual(ResultCode(-202), -202)
        self.assertIs(camera_control.CAMERA_ERR_TIMEOUT, ResultCode.CAMERA_ERR_TIMEOUT)
        self.assertEqual(ResultCode(-14).name, "CAMERA_ERR_NOT_READY")


class ErrorForTest(unittest.TestCase):
    def test_each_code_gets_the_class_of_its_kind(self):
        cases = [
            (-3, CameraArgumentError, ValueError),
            (-202, CameraTimeoutError, TimeoutError),
            (-222, CameraTimeoutError, TimeoutError),
            (-7, CameraConnectionError, ConnectionError),
            (-14, CameraConnectionError, ConnectionError),
            (-301, CameraConnectionError, ConnectionError),
            (-303, CameraConnectionError, ConnectionError),
            (-1, CameraError, None),
            (-102, CameraError, None),
            (-205, CameraError, None),
            (-999, CameraError, None),
        ]
        kinds = (ValueError, TimeoutError, ConnectionError)
        for code, cls, builtin in cases:
            with self.subTest(code=code):
                text = f"Error {code}: the library's text\n"
                e = error_for("cmd 'x'", code, text)
                self.assertIs(type(e), cls)
                self.assertEqual((e.call, e.code, e.message), ("cmd 'x'", code, text))
                self.assertEqual(str(e), f"cmd 'x' returned {code}: Error {code}: the library's text")
                for kind in kinds:
                    self.assertEqual(isinstance(e, kind), kind is builtin, kind)


def touch(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"")
    return path


class FindLibraryTest(unittest.TestCase):
    """Where the library is searched, on fake trees (the files are empty)."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="camera-control-find-")
        self.root = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def find(self, package, windows, environ=None):
        return find_library(environ or {}, self.root / package, windows)

    def test_search_order(self):
        triplet = sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"
        installed = "prefix/share/camera_control/python/camera_control"
        cases = [
            # (package folder, windows, files, the one found)
            ("zip/python/camera_control", True,
             ["zip/bin/camera_control.dll"], "zip/bin/camera_control.dll"),
            ("zip/python/camera_control", True,
             ["zip/python/camera_control/camera_control.dll", "zip/bin/camera_control.dll"],
             "zip/python/camera_control/camera_control.dll"),
            ("zip/python/camera_control", True,
             ["zip/python/bin/camera_control.dll", "zip/bin/camera_control.dll"],
             "zip/python/bin/camera_control.dll"),
            (installed, True, ["prefix/bin/camera_control.dll"], "prefix/bin/camera_control.dll"),
            (installed, False,
             [f"prefix/lib/{triplet}/libcamera_control.so.1", "prefix/lib/libcamera_control.so.1"],
             f"prefix/lib/{triplet}/libcamera_control.so.1"),
            (installed, False, ["prefix/lib64/libcamera_control.so"],
             "prefix/lib64/libcamera_control.so"),
            (installed, False, ["prefix/lib/libcamera_control.so.1"],
             "prefix/lib/libcamera_control.so.1"),
            ("src/python/camera_control", False,
             ["src/build/default/src/libcamera_control.so"],
             "src/build/default/src/libcamera_control.so"),
            ("src/python/camera_control", False,
             ["src/python/libcamera_control.so", "src/build/default/src/libcamera_control.so"],
             "src/python/libcamera_control.so"),
            # Only in an installed tree: lib/ above a source checkout is not searched.
            ("src/python/camera_control", False, ["lib/libcamera_control.so.1"], None),
            ("src/python/camera_control", False, [], None),
        ]
        for package, windows, files, expected in cases:
            with self.subTest(package=package, windows=windows, files=files):
                shutil.rmtree(self.root)
                self.root.mkdir()
                (self.root / package).mkdir(parents=True)
                for f in files:
                    touch(self.root / f)
                found = self.find(package, windows)
                self.assertEqual(found, expected and self.root / expected)

    def test_environment_variable_comes_first(self):
        package = "prefix/share/camera_control/python/camera_control"
        touch(self.root / "prefix/lib/libcamera_control.so.1")
        chosen = touch(self.root / "elsewhere/libcamera_control.so.1")
        dll = touch(self.root / "win/camera_control.dll")
        cases = [
            (str(chosen), False, chosen),                       # the file
            (str(chosen.parent), False, chosen),                # a folder holding it
            (str(dll.parent), True, dll),
        ]
        for value, windows, expected in cases:
            with self.subTest(value=value):
                environ = {"CAMERA_CONTROL_LIBRARY": value}
                self.assertEqual(self.find(package, windows, environ), expected)
        for value in (str(self.root / "missing.so"), str(self.root / "prefix")):
            with self.subTest(value=value):
                with self.assertRaises(FileNotFoundError):
                    self.find(package, False, {"CAMERA_CONTROL_LIBRARY": value})


class FindSessionsLibraryTest(unittest.TestCase):
    """Where camera_sessions is searched: beside the camera_control found, on fake trees."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="camera-sessions-find-")
        self.root = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def test_search_order(self):
        triplet = sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"
        installed = "prefix/share/camera_control/python/camera_control"
        source = "src/python/camera_control"
        sessions = "libcamera_sessions.so.1"
        cases = [
            # (name, package folder, windows, environment (paths in the tree), files, the one
            #  found: a file of the tree, "system NAME" for NAME left to the system's search, or
            #  None for none)
            ("variable: the file", source, False, {"CAMERA_SESSIONS_LIBRARY": "x/s.so"},
             ["x/s.so", f"src/build/default/src/{sessions}"], "x/s.so"),
            ("variable: a folder", source, False, {"CAMERA_SESSIONS_LIBRARY": "x"},
             [f"x/{sessions}", "x/libcamera_control.so.1"], f"x/{sessions}"),
            ("variable: a Windows folder", source, True, {"CAMERA_SESSIONS_LIBRARY": "x"},
             ["x/camera_sessions.dll"], "x/camera_sessions.dll"),
            ("variable before camera_control's", source, False,
             {"CAMERA_SESSIONS_LIBRARY": "x", "CAMERA_CONTROL_LIBRARY": "y"},
             [f"x/{sessions}", f"y/{sessions}", "y/libcamera_control.so.1"], f"x/{sessions}"),
            ("beside camera_control's variable: a folder", source, False,
             {"CAMERA_CONTROL_LIBRARY": "y"},
             ["y/libcamera_control.so.1", "y/libcamera_sessions.so",
              f"src/build/default/src/{sessions}"], "y/libcamera_sessions.so"),
            ("beside camera_control's variable: the file", source, False,
             {"CAMERA_CONTROL_LIBRARY": "y/control.so"}, ["y/control.so", f"y/{sessions}"],
             f"y/{sessions}"),
            ("none beside camera_control's variable", source, False,
             {"CAMERA_CONTROL_LIBRARY": "y"},
             ["y/libcamera_control.so.1", f"src/build/default/src/{sessions}"], None),
            ("beside the build's camera_control", source, False, {},
             ["src/build/default/src/libcamera_control.so.1",
              f"src/build/default/src/{sessions}"], f"src/build/default/src/{sessions}"),
            ("beside an installed camera_control", installed, False, {},
             [f"prefix/lib/{triplet}/libcamera_control.so.1", f"prefix/lib/{triplet}/{sessions}",
              f"prefix/lib/{sessions}"], f"prefix/lib/{triplet}/{sessions}"),
            ("never from another folder than camera_control's", installed, False, {},
             [f"prefix/lib/{triplet}/libcamera_control.so.1", f"prefix/lib/{sessions}"], None),
            ("beside the DLL in the ZIP's bin/", "zip/python/camera_control", True, {},
             ["zip/bin/camera_control.dll", "zip/bin/camera_sessions.dll"],
             "zip/bin/camera_sessions.dll"),
            ("the system's search, as for camera_control", source, False, {}, [],
             f"system {sessions}"),
            ("the system's search on Windows", source, True, {}, [], "system camera_sessions.dll"),
        ]
        for name, package, windows, environ, files, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.root)
                self.root.mkdir()
                (self.root / package).mkdir(parents=True)
                for f in files:
                    touch(self.root / f)
                environ = {k: str(self.root / v) for k, v in environ.items()}
                found = find_sessions_library(environ, self.root / package, windows)
                if expected is None:
                    self.assertIsNone(found)
                elif expected.startswith("system "):
                    self.assertEqual(found, expected[len("system "):])
                else:
                    self.assertEqual(found, self.root / expected)

    def test_variable_naming_nothing_is_an_error(self):
        # Not even a camera_sessions beside camera_control is taken instead.
        touch(self.root / "lib/libcamera_control.so.1")
        touch(self.root / "lib/libcamera_sessions.so.1")
        (self.root / "empty").mkdir()
        for value in ("missing.so", "empty"):
            with self.subTest(value=value):
                environ = {"CAMERA_SESSIONS_LIBRARY": str(self.root / value),
                           "CAMERA_CONTROL_LIBRARY": str(self.root / "lib")}
                with self.assertRaises(FileNotFoundError):
                    find_sessions_library(environ, self.root / "pkg", False)


class InstalledTreeTest(unittest.TestCase):
    def test_loads_the_library_from_a_multiarch_libdir(self):
        """The package in <prefix>/share/camera_control/python finds the real library in
        <prefix>/lib/<multiarch> on its own (no CAMERA_CONTROL_LIBRARY) and calls it."""
        library = pathlib.Path(os.environ["CAMERA_CONTROL_LIBRARY"])
        triplet = sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"
        with tempfile.TemporaryDirectory(prefix="camera-control-prefix-") as folder:
            prefix = pathlib.Path(folder)
            python_dir = prefix / "share/camera_control/python"
            shutil.copytree(PACKAGE_DIR, python_dir / "camera_control",
                            ignore=shutil.ignore_patterns("__pycache__"))
            libdir = prefix / "lib" / triplet
            libdir.mkdir(parents=True)
            shutil.copy2(library, libdir / "libcamera_control.so.1")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("CAMERA_CONTROL_LIBRARY", "PYTHONPATH")}
            env["PYTHONPATH"] = str(python_dir)
            script = ("import camera_control, ctypes\n"
                      "lib = camera_control._lib()\n"
                      "message = ctypes.create_string_buffer(camera_control.MESSAGE_SIZE)\n"
                      "print(camera_control.__file__)\n"
                      "print(lib._name)\n"
                      "print(lib._camera_disconnect(None, message, 5000))\n")
            out = subprocess.run([sys.executable, "-c", script], env=env, cwd=folder,
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(out.returncode, 0, out.stderr)
            module, loaded, code = out.stdout.splitlines()
            self.assertTrue(module.startswith(str(python_dir)), module)
            self.assertEqual(loaded, str(libdir / "libcamera_control.so.1"))
            self.assertEqual(code, "-14")


if __name__ == "__main__":
    unittest.main()
