"""The ctypes module against the camsim executable on a real loopback connection.

Registered twice: with camera_control and camera_sessions found (each Camera a session of its
own), and with camera_control alone (CAMERA_CONTROL_TEST_LIBRARIES=three-exports: the process's
one session). The Cameras behave the same either way, but where the process's one session
shows."""

import ctypes
import gc
import logging
import math
import os
import re
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

import camera_control
from camera_control import (CAMERA_ERR_ARG_INVALID, CAMERA_ERR_GENERIC, CAMERA_ERR_ILLEGAL_CALL,
                            CAMERA_ERR_NOT_READY, CAMERA_ERR_SOCK_CONNECT,
                            CAMERA_ERR_THREAD_RETURNED, CAMERA_ERR_TIMEOUT, INFINITE, Camera,
                            CameraArgumentError, CameraBusyError, CameraConnectionError,
                            CameraError, CameraLoginError, CameraTimeoutError, Response)
from camsim_support import Camsim, loopback_address_for
from library_modes import (end_libraries_of_the_run, handle_sessions, stand_in,
                           use_libraries_of_the_run)


def setUpModule():
    use_libraries_of_the_run()


def tearDownModule():
    end_libraries_of_the_run()


def disconnect_without_session():
    """What a bare disconnect of camera_control returns: CAMERA_ERR_NOT_READY with its text when
    the process's session is not in place (with camera_sessions, no Camera ever opens it)."""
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
                self.assertEqual(cam.cmd("err 12", timeout=3.0)[0], 12)
                # Bytes 128..255 come back unchanged.
                code, text = cam.cmd("echo caf\xe9 \xa0\xb5x")
                self.assertEqual(code, 0)
                self.assertIn("caf\xe9 \xa0\xb5x\r\n", text)
            self.assertFalse(cam.connected)
            self.assertEqual(cam.wsa_status, 0)
            self.assertEqual(disconnect_without_session()[0], CAMERA_ERR_NOT_READY)

    def test_quit_command_ends_the_session_without_disconnect(self):
        with Camsim("python.quit_command") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                response = cam.cmd("bye")
                code, text = response
                self.assertEqual(code, 0)
                self.assertIn("Camera firmware quitted at command: bye", text)
                self.assertEqual(response.output, "")  # the library's notice is not output
                self.assertFalse(cam.connected)
            # __exit__ did not call disconnect on the ended session (it would raise
            # CAMERA_ERR_NOT_READY).


class ResponseTest(unittest.TestCase):
    def test_response_unpacks_as_code_and_text_and_has_the_output(self):
        # (command, code, output) as camsim answers them
        cases = [
            ("status", 0, "camera status\n  mode: normal\n  sensor: ready\n"
                          "  temperature: 41 c\n  frames acquired: 0\n"),
            ("err 12", 12, "Error 12: simulated error\n"),
            ("warn 3", 3, "Warning 3: simulated warning\n"),
            ("eng", 0, "engineering mode\n"),                    # ends at "ENG> "
            ("fact", 0, "factory mode\n"),                       # ends at "FACT> "
            ("normal", 0, "normal mode\n"),
            ("echo caf\xe9  x ", 0, "caf\xe9  x\n"),             # the echo keeps its blanks
            ("echo status", 0, "status\n"),                      # only the echo line goes
            ("reset_warn", 0, ""),                                # answered by the library
            ("sigterm", 0, "app_main: got SIGTERM, exiting\n"),  # no prompt; ends the session
        ]
        with Camsim("python.response") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                for command, code, output in cases:
                    with self.subTest(command=command):
                        response = cam.cmd(command)
                        self.assertIsInstance(response, Response)
                        got_code, text = response
                        self.assertEqual((got_code, text), (response[0], response[1]))
                        self.assertEqual((response.code, response.text), (code, text))
                        self.assertEqual(response, (code, text))
                        self.assertEqual(len(response), 2)
                        self.assertEqual(response.command, command)
                        self.assertEqual(response.output, output, repr(text))
                self.assertFalse(cam.connected)

    def test_output_of_a_response_cut_to_the_buffer(self):
        with Camsim("python.response_cut") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                response = cam.cmd("flood 7000")
        self.assertIn("Info: Response longer than the message buffer", response.text)
        lines = response.output.split("\n")
        self.assertNotIn("Info:", response.output)
        self.assertNotIn("\r", response.output)
        self.assertFalse(lines[0].startswith("flood"), lines[0])
        # Whole lines of filler, then the one the buffer cut, without its line end.
        filler = "filler text 0123456789 abcdefghijklmnopqrstuvwxyz camsim"
        self.assertEqual(set(lines[:-1]), {filler})
        self.assertTrue(filler.startswith(lines[-1]) and lines[-1] != filler, lines[-1])


def trace_lines(path, call):
    """The trace's lines for the calls of `call` (connect, cmd, disconnect) of either library."""
    with open(path, encoding="latin-1") as f:
        return [line for line in f
                if re.search(rf" caller call (?:_camera_|camera_session_){call} ", line)]


class UnitsTest(unittest.TestCase):
    """Time limits are seconds; the library gets whole milliseconds, never fewer."""

    def test_limits_in_seconds_reach_the_library_as_milliseconds(self):
        with Camsim("python.units") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "trace.log")
            with Camera(sim.address, "root", sim.password, timeout=2.0001, trace=path) as cam:
                cam.cmd("status")                        # the Camera's limit
                cam.cmd("status", timeout=3)
                cam.cmd("status", timeout=4.35)
                cam.cmd("acq", timeout=INFINITE)         # acquisition: no limit
                cam.cmd("acq", timeout=math.inf)
                cam.disconnect(timeout=2.5)
            limits = [re.search(r"timeout=(-?\d+)", line).group(1)
                      for call in ("connect", "cmd", "disconnect")
                      for line in trace_lines(path, call)]
        self.assertEqual(limits, ["2001", "2001", "3000", "4350", "-1", "-1", "2500"])

    def test_a_limit_below_two_seconds_is_refused_by_the_library(self):
        with Camsim("python.units_short") as sim:
            refused = Camera(sim.address, "root", sim.password, timeout=1.5)
            with self.assertRaises(CameraArgumentError) as caught:
                refused.connect()
            self.assertFalse(refused.connected)
            with Camera(sim.address, "root", sim.password) as cam:
                # (call, whether the session is still there: a disconnect refused its limit
                #  ends the connection by force, as the library does for any host)
                cases = [(lambda: cam.cmd("status", timeout=1.999), True),
                         (lambda: cam.cmd("acq", timeout=-0.001), True),
                         (lambda: cam.cmd("status", timeout=0), True),
                         (lambda: cam.disconnect(timeout=0.5), False)]
                for call, still_connected in cases:
                    with self.subTest(still_connected=still_connected):
                        with self.assertRaises(CameraArgumentError) as caught:
                            call()
                        e = caught.exception
                        self.assertEqual(e.code, CAMERA_ERR_ARG_INVALID)
                        # The library's own text, and a note in seconds.
                        self.assertIn("Invalid timeout value", e.message)
                        self.assertIn("great or equal to 2000", e.message)
                        self.assertIn("in seconds: at least 2 (MIN_TIMEOUT)", str(e))
                        self.assertEqual(cam.connected, still_connected)
                        if still_connected:
                            self.assertEqual(cam.cmd("status", timeout=2.0).code, 0)
                cam.connect()
                self.assertEqual(cam.cmd("status", timeout=2.0).code, 0)

    def test_limits_like_milliseconds_or_no_number_are_refused_at_once(self):
        # No call reaches the library: a stand-in that takes none.
        stand_in(object())
        for timeout, error in [(5000, ValueError), (3600.5, ValueError), (math.nan, ValueError),
                               ("5", TypeError), (True, TypeError), (None, TypeError)]:
            with self.subTest(timeout=timeout):
                with self.assertRaises(error) as caught:
                    Camera("127.0.0.1", "root", "unused", timeout=timeout)
                if error is ValueError:
                    self.assertIsInstance(caught.exception, CameraArgumentError)
                cam = Camera("127.0.0.1", "root", "unused")
                if timeout is not None:
                    with self.assertRaises(error):
                        cam.cmd("status", timeout=timeout)
                    with self.assertRaises(error):
                        cam.disconnect(timeout=timeout)
                with self.assertRaises(error):
                    cam.timeout = timeout
                self.assertEqual(cam.timeout, 5.0)
        with self.assertRaises(ValueError) as caught:
            Camera("127.0.0.1", "root", "unused").cmd("acq", timeout=20000)
        self.assertIn("timeout=20000 is more than 3600 s (MAX_TIMEOUT): time limits are in "
                      "seconds", str(caught.exception))
        self.assertEqual(Camera("127.0.0.1", "root", "unused", timeout=3600).timeout, 3600)


class ErrorTest(unittest.TestCase):
    def test_negative_codes_raise_with_code_and_message(self):
        with Camsim("python.negative_codes") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                cases = [
                    ("Status", CAMERA_ERR_ARG_INVALID, "Invalid Camera Command"),  # capital
                    ("x" * 29, CAMERA_ERR_ARG_INVALID, ""),                         # too long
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
        e = caught.exception
        self.assertEqual(e.code, camera_control.CAMERA_ERR_NOT_READY)
        # The library's text names its C calls; the exception names the Python ones.
        self.assertIn("_camera_connect(...) is called before using _camera_cmd(...)", e.message)
        self.assertIn("make sure Camera.connect() is called before using Camera.cmd() again",
                      str(e))
        self.assertNotIn("_camera_", str(e))
        self.assertTrue(str(e).startswith("Camera.cmd('status') returned -14: "), str(e))

    def test_refused_login_raises_login_error_on_enter(self):
        with Camsim("python.wrong_password") as sim:
            for login, password in [("root", sim.password + "x"), ("admin", sim.password)]:
                with self.subTest(login=login):
                    with self.assertRaises(PermissionError) as caught:
                        with Camera(sim.address, login, password):
                            self.fail("entered with a refused login")
                    e = caught.exception
                    self.assertIsInstance(e, CameraLoginError)
                    self.assertIsInstance(e, CameraArgumentError)  # as before: a ValueError
                    self.assertEqual(e.code, CAMERA_ERR_ARG_INVALID)
                    self.assertIn("Camera login failure", e.message)
                    self.assertTrue(str(e).startswith("Camera.connect() returned -3: "), str(e))
                    self.assertNotIn(sim.password, str(e))
            # The right login goes on as usual.
            with Camera(sim.address, "root", sim.password) as cam:
                self.assertEqual(cam.cmd("version").code, 0)

    def test_other_refused_arguments_of_connect_are_no_login_error(self):
        cases = [("no address", "300.1.2.3", "root"), ("login too long", "127.0.0.1", "r" * 40)]
        for name, host, login in cases:
            with self.subTest(name):
                with self.assertRaises(CameraArgumentError) as caught:
                    Camera(host, login, "unused").connect()
                self.assertEqual(caught.exception.code, CAMERA_ERR_ARG_INVALID)
                self.assertNotIsInstance(caught.exception, PermissionError)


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
            self.assertEqual(disconnect_without_session()[0], CAMERA_ERR_NOT_READY)
            # ... and a new session can be opened (a left-over one would give
            # CAMERA_ERR_ILLEGAL_CALL).
            with Camera(sim.address, "root", sim.password) as again:
                self.assertEqual(again.cmd("version")[0], 0)

    def test_a_lost_session_is_released_on_leaving_the_block(self):
        # The connection goes while the session is open: the command raises, the Camera is no
        # longer connected, leaving the block releases the library's session without raising,
        # and the same Camera connects again.
        def killed_between_calls(sim, cam):
            sim.process.kill()
            sim.process.wait()
            time.sleep(0.2)  # the library's receive worker sees the close
            return cam.cmd("status")

        cases = {
            "closed by the camera at the command": (
                ("--scenario", "close-command"), lambda sim, cam: cam.cmd("status"),
                (CAMERA_ERR_THREAD_RETURNED,)),
            "camera gone between calls": (
                (), killed_between_calls, (CAMERA_ERR_NOT_READY, CAMERA_ERR_THREAD_RETURNED)),
        }
        for name, (args, lose, codes) in cases.items():
            with self.subTest(name), Camsim("python.lost_session", *args) as sim:
                with Camera(sim.address, "root", sim.password) as cam:
                    with self.assertRaises(CameraError) as caught:
                        lose(sim, cam)
                    self.assertIn(caught.exception.code, codes)
                    self.assertFalse(cam.connected)
                self.assertFalse(cam.connected)
                self.assertEqual(disconnect_without_session()[0], CAMERA_ERR_NOT_READY)
                if sim.process.poll() is None:
                    cam.connect()  # the session was released: no Existing Camera Connection
                    self.assertTrue(cam.connected)
                    cam.close()

    def test_camera_error_inside_is_not_masked_by_disconnect(self):
        with Camsim("python.context_camera_error") as sim:
            with self.assertRaises(CameraError) as caught:
                with Camera(sim.address, "root", sim.password) as cam:
                    cam.cmd("Bad")
            self.assertEqual(caught.exception.call, "Camera.cmd('Bad')")
            self.assertFalse(cam.connected)
            self.assertEqual(disconnect_without_session()[0], CAMERA_ERR_NOT_READY)


class FailingDisconnectLibrary:
    """Stands in for either library: connects, and its disconnect raises `error`."""

    def __init__(self, error):
        self.error = error

    def _camera_connect(self, *arguments):
        arguments[3].value = b"OK> "
        return 0

    def _camera_disconnect(self, *arguments):
        raise self.error

    def camera_session_create(self):
        return 1

    def camera_session_connect(self, handle, *arguments):
        return self._camera_connect(*arguments)

    def camera_session_disconnect(self, handle, *arguments):
        return self._camera_disconnect(*arguments)

    def camera_session_destroy(self, handle):
        pass


class LeavingAfterATimeoutTest(unittest.TestCase):
    def test_leaving_takes_a_short_limit_and_raises_the_timeout(self):
        limit = 6
        with Camsim("python.leave_timeout", "--scenario", "silent-command") as sim, \
                tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "trace.log")
            with self.assertRaises(CameraTimeoutError) as caught:
                with Camera(sim.address, "root", sim.password, timeout=limit, trace=path) as cam:
                    try:
                        cam.cmd("status")                # the camera stays silent
                    finally:
                        timed_out = time.monotonic()
            left = time.monotonic() - timed_out
            disconnects = trace_lines(path, "disconnect")
        e = caught.exception
        self.assertEqual((e.code, e.call), (CAMERA_ERR_TIMEOUT, "Camera.cmd('status')"))
        self.assertFalse(cam.connected)
        # The disconnect on the way out waited the shortest limit, not the Camera's; it
        # failed too, which is noted under the time-out, not raised in its place.
        self.assertEqual(len(disconnects), 1)
        self.assertIn(" timeout=2000", disconnects[0])
        self.assertLess(left, limit)
        notes = getattr(e, "__notes__", [])
        self.assertEqual(len(notes), 1, notes)
        self.assertIn("Camera.close() on leaving the with block also failed: "
                      "Camera.disconnect() returned -202", notes[0])

    def test_a_failing_close_never_replaces_the_exception_of_the_block(self):
        records = []

        class Keep(logging.Handler):
            def emit(self, record):
                records.append(record)

        logger = logging.getLogger("camera_control")
        handler = Keep(logging.WARNING)
        logger.addHandler(handler)
        try:
            for error in (RuntimeError("library gone"),
                          CameraError("x", CAMERA_ERR_GENERIC, "generic\n")):
                with self.subTest(error=error):
                    stand_in(FailingDisconnectLibrary(error))
                    records.clear()
                    with self.assertRaises(KeyError) as caught:
                        with Camera("127.0.0.1", "root", "unused"):
                            raise KeyError("the block's own")
                    self.assertEqual(caught.exception.args, ("the block's own",))
                    self.assertIn(str(error), caught.exception.__notes__[-1])
                    self.assertEqual(len(records), 1)
                    self.assertIn(str(error), records[0].getMessage())
                    # Leaving without an exception raises what close raised.
                    with self.assertRaises(type(error)):
                        with Camera("127.0.0.1", "root", "unused"):
                            pass
        finally:
            logger.removeHandler(handler)


class ErrorClassTest(unittest.TestCase):
    """Real failures raise the class of their kind, which is also the built-in exception."""

    def test_refused_argument_is_a_value_error(self):
        with Camsim("python.class_argument") as sim:
            with Camera(sim.address, "root", sim.password) as cam:
                with self.assertRaises(ValueError) as caught:
                    cam.cmd("Status")
                self.assertIsInstance(caught.exception, CameraArgumentError)
                self.assertEqual(caught.exception.code, CAMERA_ERR_ARG_INVALID)
                self.assertIn("Error -3: ", caught.exception.message)

    def test_silent_camera_is_a_timeout_error(self):
        with Camsim("python.class_timeout", "--scenario", "silent-command") as sim:
            cam = Camera(sim.address, "root", sim.password, timeout=2)
            cam.connect()
            try:
                with self.assertRaises(TimeoutError) as caught:
                    cam.cmd("status")
                self.assertIsInstance(caught.exception, CameraTimeoutError)
                self.assertEqual(caught.exception.code, CAMERA_ERR_TIMEOUT)
                self.assertIn("Error -202: ORVEL_EVNT_TIMEOUT", caught.exception.message)
            finally:
                try:
                    cam.disconnect()
                except CameraError:
                    pass

    def test_connection_failures_are_connection_errors(self):
        # Nobody listens on this address: the connection is refused.
        cam = Camera(loopback_address_for("python.class_refused"), "root", "unused", timeout=2.0)
        with self.assertRaises(ConnectionError) as caught:
            cam.connect()
        self.assertIsInstance(caught.exception, CameraConnectionError)
        self.assertEqual(caught.exception.code, CAMERA_ERR_SOCK_CONNECT)
        self.assertFalse(cam.connected)
        # No session: a command is refused with CAMERA_ERR_NOT_READY.
        with self.assertRaises(ConnectionError) as caught:
            cam.cmd("status")
        self.assertEqual(caught.exception.code, CAMERA_ERR_NOT_READY)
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
            with self.assertRaises(CameraBusyError) as caught:
                cam.cmd("status", timeout=2)
            self.assertEqual(caught.exception.code, CAMERA_ERR_ILLEGAL_CALL)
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
                    cam.cmd("status", timeout=7)          # the camera stays silent
                except CameraError as e:
                    results["first"] = e.code

            holder = threading.Thread(target=hold_the_turn)
            holder.start()
            try:
                time.sleep(0.3)
                with self.assertRaises(CameraBusyError) as caught:
                    cam.cmd("version", timeout=2)
                self.assertEqual(caught.exception.code, CAMERA_ERR_ILLEGAL_CALL)
                # The library answers a call that does not get its turn with the same text.
                message = ctypes.create_string_buffer(camera_control.MESSAGE_SIZE)
                code = library_cmd(cam, b"version", message, 2000)
                self.assertEqual(code, CAMERA_ERR_ILLEGAL_CALL)
                self.assertEqual(caught.exception.message, message.value.decode("latin-1"))
            finally:
                holder.join()
                try:
                    cam.disconnect(timeout=2)
                except CameraError:
                    pass
            self.assertEqual(results, {"first": CAMERA_ERR_TIMEOUT})

    def test_a_second_cameras_call_is_busy_without_camera_sessions(self):
        """Without camera_sessions the Cameras of a process share its one session: a call of
        a second Camera meets the library's own refusal."""
        if handle_sessions():
            self.skipTest("each Camera has a session of its own here (see test_sessions)")
        with Camsim("python.shared_session", "--scenario", "silent-command") as sim:
            first = Camera(sim.address, "root", sim.password)
            first.connect()
            holder = threading.Thread(target=lambda: self.assertRaises(
                CameraTimeoutError, first.cmd, "status", timeout=6))
            holder.start()
            try:
                time.sleep(0.3)
                second = Camera(sim.address, "root", sim.password)
                with self.assertRaises(CameraBusyError) as caught:
                    second.cmd("version", timeout=2)
                self.assertEqual(caught.exception.code, CAMERA_ERR_ILLEGAL_CALL)
                self.assertIn("Another camera call is in progress", caught.exception.message)
            finally:
                holder.join()
                try:
                    first.disconnect(timeout=2)
                except CameraError:
                    pass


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
            # The session is gone: the next Camera connects (a left-over one would give
            # CAMERA_ERR_ILLEGAL_CALL).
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
        # The first camera closes the connection at its first command; its Camera holds the
        # lost session when a second Camera connects elsewhere. Without camera_sessions that
        # connect takes the process's session from it; with it, each has its own, and the
        # old one is ended when collected.
        with Camsim("python.finalizer_old", "--scenario", "close-command") as old_sim, \
                Camsim("python.finalizer_new") as new_sim:
            old = Camera(old_sim.address, "root", old_sim.password)
            old.connect()
            with self.assertRaises(CameraError):
                old.cmd("status")
            with Camera(new_sim.address, "root", new_sim.password) as new:
                self.assertFalse(old.connected)  # lost at its command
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
        self.assertTrue(any("Camera.cmd('Status') returned -3" in t for t in texts), texts)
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


class SampleScriptTest(unittest.TestCase):
    def test_typed_sample_runs_against_a_camera(self):
        """typed_client.py, the script python.mypy checks, works as written."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "typed_client.py")
        with Camsim("python.typed_sample") as sim:
            done = subprocess.run([sys.executable, script, sim.address, sim.password_file],
                                  capture_output=True, text=True, timeout=60)
            refused = subprocess.run([sys.executable, script, sim.address, os.devnull],
                                     capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout.splitlines(), [
            "connected: True", "status: camera status", "status: mode: normal",
            "status: sensor: ready", "status: temperature: 41 c", "status: frames acquired: 0",
            "err 12: 12 True", "warn 3: 3", "acq: 0 acquisition complete"])
        self.assertEqual(refused.returncode, 1)
        self.assertIn("login refused: Error -3: ORVEL_ERROR_ARG_INVALID; Camera login failure",
                      refused.stderr)


class LoadingTest(unittest.TestCase):
    def test_missing_library_is_reported(self):
        with self.assertRaises(OSError):
            camera_control.load_library(os.path.join(os.path.dirname(__file__), "no-such-lib.so"))


if __name__ == "__main__":
    unittest.main()
