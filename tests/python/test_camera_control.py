"""The ctypes module against the camsim executable on a real loopback connection.

Registered twice: with camera_control and camera_sessions found (each Camera a session of its
own), and with camera_control alone (CAMERA_CONTROL_TEST_LIBRARIES=three-exports: the process's
one session). The Cameras behave the same either way, but where the process's one session
shows."""

import ctypes
import gc
import logging
import os
import stat
import tempfile
import threading
import time
import unittest
import warnings

import camera_control
from camera_control import (Camera, CameraArgumentError, CameraConnectionError, CameraError,
                            CameraTimeoutError)
from camsim_support import Camsim, loopback_address_for
from library_modes import (end_libraries_of_the_run, handle_sessions, stand_in,
                           use_libraries_of_the_run)


def setUpModule():
    use_libraries_of_the_run()


def tearDownModule():
    end_libraries_of_the_run()


def disconnect_without_session():
    """What a bare disconnect of camera_control returns: -14 with its text when the process's
    session is not in place (with camera_sessions, no Camera ever opens it)."""
    lib = camera_control._lib()
    message = ctypes.create_string_buffer(camera_control.MESSAGE_SIZE)
    return lib._camera_disconnect(None, message, 5000), message.value.decode("latin-1")


def library_cmd(cam, command, message, timeout):
    """The library's own command call on cam's session, past the Camera's turn."""
    if cam._session.own is None:
        return camera_control._lib()._camera_cmd(command, message, timeout)
    lib, handle = cam._session.own
    return lib.camera_session_cmd(handle, command, message, timeout)


class SessionTest(unittest.TestCase):
    def test_whole_session(self):
        with Camsim("python.whole_session") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                self.assertTrue(cam.connected)
                self.assertIn("app_main 3.1.4 (camsim)", cam.startup_text)
                self.assertTrue(cam.startup_text.endswith("OK> "), repr(cam.startup_text[-20:]))
                code, text = cam.cmd("status")
                self.assertEqual(code, 0)
                self.assertIn("camera status\r\n", text)
                self.assertEqual(cam.cmd("warn 3")[0], 3)
                self.assertEqual(cam.cmd("err 12", timeout=3000)[0], 12)
                # Bytes 128..255 come back unchanged.
                code, text = cam.cmd("echo caf\xe9 \xa0\xb5x")
                self.assertEqual(code, 0)
                self.assertIn("caf\xe9 \xa0\xb5x\r\n", text)
            self.assertFalse(cam.connected)
            self.assertEqual(cam.wsa_status, 0)
            self.assertEqual(disconnect_without_session()[0], -14)

    def test_quit_command_ends_the_session_without_disconnect(self):
        with Camsim("python.quit_command") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                code, text = cam.cmd("bye")
                self.assertEqual(code, 0)
                self.assertIn("Camera firmware quitted at command: bye", text)
                self.assertFalse(cam.connected)
            # __exit__ did not call disconnect on the ended session (it would raise -14).


class ErrorTest(unittest.TestCase):
    def test_negative_codes_raise_with_code_and_message(self):
        with Camsim("python.negative_codes") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                cases = [
                    ("Status", -3, "Invalid Camera Command"),           # refused by the library
                    ("x" * 29, -3, ""),                                  # too long
                ]
                for command, code, text in cases:
                    with self.subTest(command=command):
                        with self.assertRaises(CameraError) as caught:
                            cam.cmd(command)
                        self.assertEqual(caught.exception.code, code)
                        self.assertIn(text, caught.exception.message)
                        self.assertIn(f"Error {code}:", caught.exception.message)
                # The session survives refused arguments.
                self.assertEqual(cam.cmd("version")[0], 0)

    def test_command_without_session_raises_not_ready(self):
        cam = Camera("127.0.0.1", "root", "unused")
        with self.assertRaises(CameraError) as caught:
            cam.cmd("status")
        self.assertEqual(caught.exception.code, camera_control.CAMERA_ERR_NOT_READY)

    def test_wrong_password_raises_on_enter(self):
        with Camsim("python.wrong_password") as sim:
            with self.assertRaises(CameraError) as caught:
                with Camera(sim.address, "root", sim.password + "x"):
                    self.fail("entered with a wrong password")
            self.assertEqual(caught.exception.code, -3)
            self.assertIn("Camera login failure", caught.exception.message)
            self.assertNotIn(sim.password, str(caught.exception))


class ContextManagerTest(unittest.TestCase):
    def test_exception_inside_disconnects_and_propagates(self):
        class Boom(Exception):
            pass

        with Camsim("python.context_exception") as sim:
            with self.assertRaises(Boom):
                with Camera(sim.address, "root", sim.password) as cam:
                    cam.cmd("status")
                    raise Boom()
            self.assertFalse(cam.connected)
            # The session is gone: a bare disconnect finds none ...
            self.assertEqual(disconnect_without_session()[0], -14)
            # ... and a new session can be opened (a left-over one would give -102).
            with Camera(sim.address, "root", sim.password) as again:
                self.assertEqual(again.cmd("version")[0], 0)

    def test_camera_error_inside_is_not_masked_by_disconnect(self):
        with Camsim("python.context_camera_error") as sim:
            with self.assertRaises(CameraError) as caught:
                with Camera(sim.address, "root", sim.password) as cam:
                    cam.cmd("Bad")
            self.assertEqual(caught.exception.call, "cmd 'Bad'")
            self.assertFalse(cam.connected)
            self.assertEqual(disconnect_without_session()[0], -14)


class ErrorClassTest(unittest.TestCase):
    """Real failures raise the class of their kind, which is also the built-in exception."""

    def test_refused_argument_is_a_value_error(self):
        with Camsim("python.class_argument") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                with self.assertRaises(ValueError) as caught:
                    cam.cmd("Status")
                self.assertIsInstance(caught.exception, CameraArgumentError)
                self.assertEqual(caught.exception.code, -3)
                self.assertIn("Error -3: ", caught.exception.message)

    def test_silent_camera_is_a_timeout_error(self):
        with Camsim("python.class_timeout", "--scenario", "silent-command") as sim:
            cam = Camera(sim.address, "root", sim.password, timeout=2000)
            cam.connect()
            try:
                with self.assertRaises(TimeoutError) as caught:
                    cam.cmd("status")
                self.assertIsInstance(caught.exception, CameraTimeoutError)
                self.assertEqual(caught.exception.code, -202)
                self.assertIn("Error -202: ORVEL_EVNT_TIMEOUT", caught.exception.message)
            finally:
                try:
                    cam.disconnect()
                except CameraError:
                    pass

    def test_connection_failures_are_connection_errors(self):
        # Nobody listens on this address: the connection is refused.
        cam = Camera(loopback_address_for("python.class_refused"), "root", "unused", timeout=2000)
        with self.assertRaises(ConnectionError) as caught:
            cam.connect()
        self.assertIsInstance(caught.exception, CameraConnectionError)
        self.assertEqual(caught.exception.code, -7)
        self.assertFalse(cam.connected)
        # No session: a command is refused with -14.
        with self.assertRaises(ConnectionError) as caught:
            cam.cmd("status")
        self.assertEqual(caught.exception.code, -14)
        self.assertIn("ORVEL_ERROR_CAMERA_NOT_RDY", caught.exception.message)


class RecordingLibrary:
    """Stands in for the library's _camera_cmd (and camera_sessions' command call): counts calls
    and how many are inside at once; a call waits for `block` (an Event) when one is set."""

    def __init__(self, seconds_per_call):
        self.seconds = seconds_per_call
        self.block = None
        self.lock = threading.Lock()
        self.calls = self.inside = self.most_inside = 0

    def _camera_cmd(self, command, message, timeout):
        with self.lock:
            self.calls += 1
            self.inside += 1
            self.most_inside = max(self.most_inside, self.inside)
        if self.block is not None:
            self.block.wait(30)
        time.sleep(self.seconds)
        message.value = b"OK> "
        with self.lock:
            self.inside -= 1
        return 0

    def camera_session_create(self):
        return 1

    def camera_session_cmd(self, handle, command, message, timeout):
        return self._camera_cmd(command, message, timeout)

    def camera_session_destroy(self, handle):
        pass


class SharedCameraTest(unittest.TestCase):
    """Two threads sharing a Camera take turns."""

    def test_each_thread_gets_its_own_answers(self):
        with Camsim("python.shared_answers") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                failures = []

                def run(name):
                    try:
                        for i in range(25):
                            code, text = cam.cmd(f"echo {name}{i}x")
                            if code != 0 or f"{name}{i}x\r\n" not in text:
                                failures.append((name, i, code, text))
                    except Exception as e:  # reported below, in the test's thread
                        failures.append((name, repr(e)))

                threads = [threading.Thread(target=run, args=(name,)) for name in ("a", "b")]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                self.assertEqual(failures, [])

    def test_calls_on_one_camera_never_overlap(self):
        """With a stand-in for the library that records how many calls are inside it."""
        lib = RecordingLibrary(seconds_per_call=0.02)
        stand_in(lib)
        cam = Camera("127.0.0.1", "root", "unused")
        threads = [threading.Thread(target=lambda: [cam.cmd("status") for _ in range(20)])
                   for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual((lib.calls, lib.most_inside), (60, 1))

    def test_a_call_that_does_not_get_its_turn_does_not_enter_the_library(self):
        lib = RecordingLibrary(seconds_per_call=0)
        stand_in(lib)
        cam = Camera("127.0.0.1", "root", "unused")
        release = threading.Event()
        lib.block = release
        holder = threading.Thread(target=cam.cmd, args=("acq",))
        holder.start()
        try:
            while lib.calls == 0:
                time.sleep(0.01)
            with self.assertRaises(CameraError) as caught:
                cam.cmd("status", timeout=2000)
            self.assertEqual(caught.exception.code, -102)
            self.assertEqual(lib.calls, 1)
        finally:
            release.set()
            holder.join()

    def test_a_call_that_does_not_get_its_turn_raises_the_librarys_answer(self):
        with Camsim("python.shared_turn", "--scenario", "silent-command") as sim:
            cam = Camera(sim.address, "root", sim.password)
            cam.connect()
            results = {}

            def hold_the_turn():
                try:
                    cam.cmd("status", timeout=7000)       # the camera stays silent
                except CameraError as e:
                    results["first"] = e.code

            holder = threading.Thread(target=hold_the_turn)
            holder.start()
            try:
                time.sleep(0.3)
                with self.assertRaises(CameraError) as caught:
                    cam.cmd("version", timeout=2000)
                self.assertEqual(caught.exception.code, -102)
                # The library answers a call that does not get its turn with the same text.
                message = ctypes.create_string_buffer(camera_control.MESSAGE_SIZE)
                code = library_cmd(cam, b"version", message, 2000)
                self.assertEqual(code, -102)
                self.assertEqual(caught.exception.message, message.value.decode("latin-1"))
            finally:
                holder.join()
                try:
                    cam.disconnect(timeout=2000)
                except CameraError:
                    pass
            self.assertEqual(results, {"first": -202})


class FinalizerTest(unittest.TestCase):
    def test_camera_collected_while_connected_disconnects_with_a_warning(self):
        with Camsim("python.finalizer") as sim:
            cam = Camera(sim.address, "root", sim.password)
            cam.connect()
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                del cam
                gc.collect()
            self.assertEqual([w.category for w in caught], [ResourceWarning])
            self.assertIn(sim.address, str(caught[0].message))
            # The session is gone: the next Camera connects (a left-over one would give -102).
            with Camera(sim.address, "root", sim.password) as again:
                self.assertEqual(again.cmd("version")[0], 0)

    def test_camera_without_a_session_is_collected_quietly(self):
        with Camsim("python.finalizer_quiet") as sim:
            cases = {
                "never connected": lambda cam: None,
                "disconnected": lambda cam: (cam.connect(), cam.disconnect()),
                "ended by a quit command": lambda cam: (cam.connect(), cam.cmd("bye")),
            }
            if not handle_sessions():
                # camera_control's calls act on the process's session, whichever Camera makes
                # them.
                cases["disconnected through another Camera"] = lambda cam: (
                    cam.connect(), Camera(sim.address, "root", sim.password).disconnect())
            for name, use in cases.items():
                with self.subTest(name):
                    cam = Camera(sim.address, "root", sim.password)
                    use(cam)
                    with warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        del cam
                        gc.collect()
                    self.assertEqual(caught, [])

    def test_collected_camera_leaves_a_newer_session_alone(self):
        # The first camera closes the connection at its first command; its Camera still counts
        # as connected when a second Camera connects elsewhere. Without camera_sessions that
        # connect takes the process's session from it; with it, each has its own, and the
        # old one is ended when collected.
        with Camsim("python.finalizer_old", "--scenario", "close-command") as old_sim, \
                Camsim("python.finalizer_new") as new_sim:
            old = Camera(old_sim.address, "root", old_sim.password)
            old.connect()
            with self.assertRaises(CameraError):
                old.cmd("status")
            with Camera(new_sim.address, "root", new_sim.password) as new:
                self.assertEqual(old.connected, handle_sessions())
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    del old
                    gc.collect()
                self.assertEqual([w.category for w in caught],
                                 [ResourceWarning] if handle_sessions() else [])
                self.assertEqual(new.cmd("version")[0], 0)


class LoggingTest(unittest.TestCase):
    def test_calls_are_logged_without_the_password(self):
        records = []

        class Keep(logging.Handler):
            def emit(self, record):
                records.append(record)

        logger = logging.getLogger("camera_control")
        handler = Keep(logging.DEBUG)
        logger.addHandler(handler)
        logger.setLevel(logging.DEBUG)
        try:
            with Camsim("python.logging") as sim:
                with self.assertRaises(CameraError):
                    Camera(sim.address, "root", sim.password + "x").connect()
                with Camera(sim.address, "root", sim.password) as cam:
                    cam.cmd("status")
                    with self.assertRaises(CameraError):
                        cam.cmd("Status")
        finally:
            logger.removeHandler(handler)
            logger.setLevel(logging.NOTSET)
        texts = [record.getMessage() for record in records]
        self.assertTrue(any(sim.address in t and "connect" in t for t in texts), texts)
        self.assertTrue(any("'status'" in t for t in texts), texts)
        self.assertTrue(any("'Status' returned -3" in t for t in texts), texts)
        for text in texts:
            self.assertNotIn(sim.password, text)


def process_variable(name):
    """A variable of the process environment as the C runtime sees it (what the library reads)."""
    libc = ctypes.CDLL(None)
    libc.getenv.restype = ctypes.c_char_p
    libc.getenv.argtypes = [ctypes.c_char_p]
    return libc.getenv(name.encode())


class TraceVariableLibrary:
    """Stands in for the library's connect and disconnect (of either library): records
    CAMERA_CONTROL_TRACE as the C runtime sees it during each connect."""

    def __init__(self):
        self.seen = []

    def _camera_connect(self, ip, port, wsa, message, login, password, timeout):
        self.seen.append(process_variable("CAMERA_CONTROL_TRACE"))
        message.value = b"OK> "
        return 0

    def _camera_disconnect(self, wsa, message, timeout):
        return 0

    def camera_session_create(self):
        return 1

    def camera_session_connect(self, handle, *arguments):
        return self._camera_connect(*arguments)

    def camera_session_disconnect(self, handle, *arguments):
        return self._camera_disconnect(*arguments)

    def camera_session_destroy(self, handle):
        pass


class TraceTest(unittest.TestCase):
    def test_trace_sets_the_variable_for_the_connect_call_only(self):
        lib = TraceVariableLibrary()
        stand_in(lib)
        os.environ.pop("CAMERA_CONTROL_TRACE", None)
        Camera("127.0.0.1", "root", "unused", trace="/tmp/camera-trace.log").connect()
        self.assertEqual(lib.seen, [b"/tmp/camera-trace.log"])
        self.assertNotIn("CAMERA_CONTROL_TRACE", os.environ)
        self.assertIsNone(process_variable("CAMERA_CONTROL_TRACE"))
        # A setting of the host's own is put back, and a Camera without trace leaves it alone.
        os.environ["CAMERA_CONTROL_TRACE"] = "stderr"
        Camera("127.0.0.1", "root", "unused", trace="/tmp/other.log").connect()
        Camera("127.0.0.1", "root", "unused").connect()
        self.assertEqual(lib.seen[1:], [b"/tmp/other.log", b"stderr"])
        self.assertEqual(os.environ["CAMERA_CONTROL_TRACE"], "stderr")
        self.assertEqual(process_variable("CAMERA_CONTROL_TRACE"), b"stderr")

    def test_trace_that_cannot_be_opened_changes_nothing(self):
        os.environ.pop("CAMERA_CONTROL_TRACE", None)
        with Camsim("python.trace_unopenable") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "no-such-folder", "trace.log")
            with Camera(sim.address, "root", sim.password, trace=path) as cam:
                self.assertIn("app_main 3.1.4 (camsim)", cam.startup_text)
                self.assertEqual(cam.cmd("err 12")[0], 12)
            self.assertFalse(os.path.exists(path))

    def test_trace_file_holds_the_session_and_never_the_password(self):
        os.environ.pop("CAMERA_CONTROL_TRACE", None)
        with Camsim("python.trace_file") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "trace.log")
            saved = os.umask(0)  # the library creates it for its owner alone all the same
            try:
                with Camera(sim.address, "root", sim.password, trace=path) as cam:
                    cam.cmd("err 12")
            finally:
                os.umask(saved)
            self.assertTrue(os.path.exists(path), "no trace written")
            if os.name == "posix":
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path, encoding="latin-1") as f:
                log = f.read()
        self.assertNotIn(sim.password, log)
        prefix = "camera_session_" if handle_sessions() else "_camera_"
        for expected in [f"caller call {prefix}connect", "password=<hidden>", "rx     recv ",
                         "prompt ", f"caller result {prefix}cmd -> 12",
                         f"call {prefix}disconnect", "teardown "]:
            self.assertIn(expected, log)


class LoadingTest(unittest.TestCase):
    def test_missing_library_is_reported(self):
        with self.assertRaises(OSError):
            camera_control.load_library(os.path.join(os.path.dirname(__file__), "no-such-lib.so"))


if __name__ == "__main__":
    unittest.main()
