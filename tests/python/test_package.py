"""The package around the calls: version, result codes, exception classes, time limits,
the output of a response, help(Camera), library search."""

import copy
import math
import os
import pickle
import pathlib
import pydoc
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

import camera_control
from camera_control import (CAMERA_ERR_ARG_INVALID, CAMERA_ERR_GENERIC, CAMERA_ERR_ILLEGAL_CALL,
                            CAMERA_ERR_MUTEX_TIMEOUT, CAMERA_ERR_NOT_READY,
                            CAMERA_ERR_SOCK_CONNECT, CAMERA_ERR_THREAD_CON_CLOSED,
                            CAMERA_ERR_THREAD_RETURNED, CAMERA_ERR_TIMEOUT,
                            CAMERA_ERR_WAIT_SEQUENCE, INFINITE, Camera, CameraArgumentError,
                            CameraBusyError, CameraConnectionError, CameraError,
                            CameraLoginError, CameraTimeoutError, Response, ResultCode, error_for,
                            find_library, find_sessions_library)
from camera_control._timeouts import milliseconds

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
        # The numbers themselves: the members are the header's values.
        self.assertEqual(ResultCode(-202), -202)
        self.assertIs(camera_control.CAMERA_ERR_TIMEOUT, ResultCode.CAMERA_ERR_TIMEOUT)
        self.assertEqual(ResultCode(-14).name, "CAMERA_ERR_NOT_READY")


LOGIN_REFUSED = "ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check login info."
IN_PROGRESS = ("ORVEL_ERROR_ILLEGAL_CALL; Another camera call is in progress, please make one "
               "call at a time.")
EXISTING = ("ORVEL_ERROR_ILLEGAL_CALL; Existing Camera Connection in session. NOP, please try to "
            "use the existing connection.")


class ErrorForTest(unittest.TestCase):
    def test_each_code_gets_the_class_of_its_kind(self):
        # (code, the library's text, class, the built-in kinds it also is)
        cases = [
            (CAMERA_ERR_ARG_INVALID, "the library's text", CameraArgumentError, {ValueError}),
            (CAMERA_ERR_ARG_INVALID, LOGIN_REFUSED, CameraLoginError,
             {ValueError, PermissionError}),
            (CAMERA_ERR_TIMEOUT, "the library's text", CameraTimeoutError, {TimeoutError}),
            (CAMERA_ERR_MUTEX_TIMEOUT, "the library's text", CameraTimeoutError, {TimeoutError}),
            (CAMERA_ERR_SOCK_CONNECT, "the library's text", CameraConnectionError,
             {ConnectionError}),
            (CAMERA_ERR_NOT_READY, "the library's text", CameraConnectionError, {ConnectionError}),
            (CAMERA_ERR_THREAD_CON_CLOSED, "the library's text", CameraConnectionError,
             {ConnectionError}),
            (CAMERA_ERR_THREAD_RETURNED, "the library's text", CameraConnectionError,
             {ConnectionError}),
            (CAMERA_ERR_GENERIC, "the library's text", CameraError, set()),
            (CAMERA_ERR_ILLEGAL_CALL, IN_PROGRESS, CameraBusyError, set()),
            (CAMERA_ERR_ILLEGAL_CALL, EXISTING, CameraError, set()),
            (CAMERA_ERR_WAIT_SEQUENCE, "the library's text", CameraError, set()),
            (-999, "the library's text", CameraError, set()),  # no code of the library
            # The code decides, not the text.
            (CAMERA_ERR_SOCK_CONNECT, LOGIN_REFUSED, CameraConnectionError, {ConnectionError}),
        ]
        kinds = (ValueError, PermissionError, TimeoutError, ConnectionError)
        for code, library_text, cls, builtins in cases:
            with self.subTest(code=code, cls=cls):
                text = f"Error {code}: {library_text}\n"
                e = error_for("Camera.cmd('x')", code, text)
                self.assertIs(type(e), cls)
                self.assertEqual((e.call, e.code, e.message), ("Camera.cmd('x')", code, text))
                self.assertEqual(str(e), f"Camera.cmd('x') returned {code}: Error {code}: "
                                         f"{library_text}")
                for kind in kinds:
                    self.assertEqual(isinstance(e, kind), kind in builtins, kind)

    def test_texts_name_the_python_calls(self):
        text = ("Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; Camera Ready Flag is not set. \nPlease "
                "make sure _camera_connect(...) is called before using _camera_cmd(...) again.\n")
        e = error_for("Camera.cmd('status')", CAMERA_ERR_NOT_READY, text, note="a note")
        self.assertEqual(e.message, text)
        self.assertEqual(str(e), "Camera.cmd('status') returned -14: Error -14: "
                                 "ORVEL_ERROR_CAMERA_NOT_RDY; Camera Ready Flag is not set. \n"
                                 "Please make sure Camera.connect() is called before using "
                                 "Camera.cmd() again.\na note")


class MillisecondsTest(unittest.TestCase):
    def test_seconds_become_whole_milliseconds_never_fewer(self):
        cases = [
            (2, 2000), (2.0, 2000), (5, 5000), (2.0001, 2001), (2.0009, 2001), (4.35, 4350),
            (0.1 * 30, 3000), (1.1, 1100), (1.5, 1500), (0, 0), (3600, 3600000),
            # Below zero: refused by the library as 0 is, never its INFINITE (-1 ms).
            (-0.5, 0), (-0.001, 0), (-2, 0), (-math.inf, 0), (-1e300, 0),
            (INFINITE, INFINITE), (-1.0, INFINITE), (math.inf, INFINITE),
        ]
        for seconds, expected in cases:
            with self.subTest(seconds=seconds):
                self.assertEqual(milliseconds(seconds, "Camera.cmd('x')"), expected)

    def test_refused_limits(self):
        cases = [(3600.001, CameraArgumentError), (5000, CameraArgumentError),
                 (math.nan, CameraArgumentError), (1e300, CameraArgumentError),
                 ("2", TypeError), (False, TypeError), (None, TypeError), (2j, TypeError)]
        for seconds, error in cases:
            with self.subTest(seconds=seconds):
                with self.assertRaises(error) as caught:
                    milliseconds(seconds, "Camera.cmd('x')")
                self.assertIn("Camera.cmd('x')", str(caught.exception))
                if error is CameraArgumentError:
                    self.assertEqual(caught.exception.code, CAMERA_ERR_ARG_INVALID)


QUIT_NOTICE = ("Info: Camera firmware quitted at command: {} \nCamera control dll will clean up "
               "sys resouces, please reconnect to the camera when it is up.\n")
WARNING_NOTICE = ("Info: User Attention Required: camera warning message count limit reached, "
                  "please make sure the warning message is understood.Use command reset_warn to "
                  "reset warning count or re-run your application will reset the warning "
                  "count.\n")
CUT_NOTICE = "Info: Response longer than the message buffer; 702 bytes of it are not shown.\n"


class ResponseOutputTest(unittest.TestCase):
    def test_output_of_texts(self):
        # (name, command, the library's text, output)
        cases = [
            ("lines and prompt", "status",
             "status\r\ncamera status\r\n  mode: normal\r\nOK> ",
             "camera status\n  mode: normal\n"),
            ("engineering prompt", "eng", "eng\r\nengineering mode\r\nENG> ",
             "engineering mode\n"),
            ("factory prompt", "status", "status\r\n  mode: factory\r\nFACT> ",
             "  mode: factory\n"),
            ("result line stays", "err 12", "err 12\r\nError 12: simulated error\r\nOK> ",
             "Error 12: simulated error\n"),
            ("nothing printed", "normal", "normal\r\nOK> ", ""),
            ("empty text", "reset_warn", "", ""),
            ("prompt without a blank", "x", "x\r\nout\r\nOK>", "out\n"),
            ("prompt and control sequences", "x", "x\r\nout\r\nOK> \x1b[6n\x1b[K", "out\n"),
            ("a prompt inside a line is text", "x",
             "x\r\nmodes: the OK> prompt\r\n~ # app_main\r\nOK> ",
             "modes: the OK> prompt\n~ # app_main\n"),
            ("text before the prompt on its line", "x", "x\r\npartial OK> ", "partial "),
            ("shell prompt and quit notice", "bye",
             "bye\r\napp_main: bye\r\n~ # " + QUIT_NOTICE.format("bye"), "app_main: bye\n"),
            ("quit notice alone", "rc bye", QUIT_NOTICE.format("rc bye"), ""),
            ("SIGTERM without a prompt", "sigterm",
             "sigterm\r\napp_main: got SIGTERM, exiting\r\n" + QUIT_NOTICE.format("sigterm"),
             "app_main: got SIGTERM, exiting\n"),
            ("SIGTERM and the shell prompt", "sigterm",
             "sigterm\r\napp_main: got SIGTERM, exiting\r\n~ # " + QUIT_NOTICE.format("sigterm"),
             "app_main: got SIGTERM, exiting\n"),
            ("cut to the buffer", "flood 7000",
             "flood 7000\r\nfiller\r\nfil" + CUT_NOTICE, "filler\nfil"),
            ("warning limit", "warnings 3",
             "warnings 3\r\nsim warning: item 1 of 3\r\nOK> " + WARNING_NOTICE,
             "sim warning: item 1 of 3\n"),
            ("all three notices", "bye",
             "bye\r\nwarning: x\r\n~ # " + WARNING_NOTICE + QUIT_NOTICE.format("bye"),
             "warning: x\n"),
            ("the camera's own Info: line stays", "x", "x\r\nInfo: camera text\r\nOK> ",
             "Info: camera text\n"),
            ("no echo", "status", "camera status\r\nOK> ", "camera status\n"),
            ("echo with blanks and latin-1", "echo caf\xe9  x ",
             "echo caf\xe9  x \r\ncaf\xe9  x\r\nOK> ", "caf\xe9  x\n"),
            ("only the first line is the echo", "echo echo", "echo echo\r\necho\r\nOK> ",
             "echo\n"),
            ("a longer first line is no echo", "stat", "status\r\nOK> ", "status\n"),
            ("echo alone, cut", "flood 9", "flood 9" + CUT_NOTICE, ""),
            ("lone CR and LF line ends", "x", "x\r\na\rb\nc\r\nOK> ", "a\nb\nc\n"),
        ]
        for name, command, text, output in cases:
            with self.subTest(name):
                self.assertEqual(Response(0, text, command).output, output)

    def test_without_a_command_no_line_is_the_echo(self):
        self.assertEqual(Response(0, "status\r\nOK> ").output, "status\n")

    def test_response_is_a_tuple_of_code_and_text(self):
        response = Response(12, "err 12\r\nError 12: x\r\nOK> ", "err 12")
        code, text = response
        self.assertEqual((code, text), (12, "err 12\r\nError 12: x\r\nOK> "))
        self.assertEqual((response[0], response[1], response[-1]), (code, text, text))
        self.assertEqual(response, (code, text))
        self.assertIsInstance(response, tuple)
        self.assertEqual(repr(response), f"Response(code=12, text={text!r})")
        for twin in (copy.copy(response), copy.deepcopy(response),
                     pickle.loads(pickle.dumps(response))):
            self.assertEqual((twin, twin.command, twin.output),
                             (response, "err 12", "Error 12: x\n"))


def help_entries(cls):
    """pydoc's text of a class, as help() shows it (without bold), as {name: text}: the class's
    own entry (its signature and docstring) under its name, and each member's (its signature
    line and docstring), whitespace collapsed so that phrases match across line ends."""
    entries = {cls.__name__: []}
    name, members = cls.__name__, False
    for line in pydoc.render_doc(cls, renderer=pydoc.plaintext).splitlines():
        if not line.startswith(" |"):
            continue
        body = line[4:]
        if body.startswith("---") or body.endswith(" defined here:"):
            name, members = None, True  # a section of members begins
        elif members and body and not body.startswith(" "):
            name = re.match(r"\w+", body).group(0)
            entries[name] = [body]
        elif name is not None:
            entries[name].append(body)
    return {k: " ".join(" ".join(v).split()) for k, v in entries.items()}


class HelpTest(unittest.TestCase):
    """help(Camera) says how to make one and the unit of every time limit."""

    CASES = [
        # (entry, what it must say)
        ("Camera", ["Camera(host, login, password, timeout=5.0, trace=None)",
                    "host the camera's IPv4 address", "login the login name",
                    "password its password", "timeout the time limit of each call, in seconds",
                    "MIN_TIMEOUT (2.0 s", "MAX_TIMEOUT (3600 s", "trace a file path"]),
        ("__init__", ["= 5.0, trace", "`timeout` in seconds"]),
        ("startup_text", ["What the camera printed", "to app_main's first prompt",
                          "the last successful connect()", "None before that"]),
        ("timeout", ["The time limit of each call in seconds"]),
        ("connect", ["(also kept as startup_text)"]),
        ("cmd", ["at most `timeout` seconds", "INFINITE for no limit"]),
        ("disconnect", ["at most `timeout` seconds"]),
    ]

    def test_camera_documents_its_constructor_startup_text_and_seconds(self):
        entries = help_entries(Camera)
        for entry, phrases in self.CASES:
            with self.subTest(entry):
                self.assertIn(entry, entries)
                for phrase in phrases:
                    self.assertIn(phrase, entries[entry])
        # No entry gives a time limit in milliseconds, the unit the binding no longer takes.
        for entry, text in entries.items():
            with self.subTest(entry):
                self.assertNotRegex(text, r"\bms\b|in milliseconds")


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
