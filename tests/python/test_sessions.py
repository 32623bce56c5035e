"""Several Cameras at once through camera_sessions, from threads of one process, against
camsim --cameras N; how their sessions end; and what a process with camera_control alone
answers a second Camera."""

import ctypes
import gc
import os
import subprocess
import sys
import threading
import unittest
import warnings

import camera_control
from camera_control import (CAMERA_ERR_ILLEGAL_CALL, CAMERA_ERR_NOT_READY,
                            CAMERA_ERR_THREAD_CON_CLOSED, CAMERA_ERR_THREAD_RETURNED, Camera,
                            CameraError, _sessions_library)
from camsim_support import Camsim
from library_modes import handle_sessions, only_camera_control, stand_in

# camsim -v: camsim closes a connection after the shell's "exit", the end of a disconnect.
POLITE_END = "* closing: exit"


def polite_ends(sim, address):
    """How many connections to the camera at `address` of a verbose camsim ended with a
    disconnect (its lines start with the address when camsim serves several cameras)."""
    return sum(1 for line in sim.log.splitlines()
               if line.startswith(f"{address} [") and line.endswith(POLITE_END))


def run_threads(targets):
    """Runs each callable on a thread of its own; returns what they raised, by index."""
    raised = {}

    def run(i, target):
        try:
            target()
        except Exception as e:  # reported in the test's thread
            raised[i] = e

    threads = [threading.Thread(target=run, args=(i, t)) for i, t in enumerate(targets)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    return raised


class SessionsTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(handle_sessions(), "camera_sessions is not beside camera_control")


class SeveralCamerasTest(SessionsTest):
    def test_threads_each_drive_a_camera_of_their_own(self):
        count = 4
        with Camsim("python.several", "--cameras", str(count), verbose=True) as sim:
            addresses = sim.addresses(count)
            all_connected = threading.Barrier(count, timeout=30)
            wrong = []

            def drive(i):
                name = f"cam{i + 1}"
                with Camera(addresses[i], "root", sim.password) as cam:
                    if f"camera name: {name}\r\n" not in cam.startup_text:
                        wrong.append((name, cam.startup_text))
                    all_connected.wait()  # the four are connected at once
                    for k in range(20):
                        code, text = cam.cmd("status")
                        if code != 0 or f"  name: {name}\r\n" not in text:
                            wrong.append((name, k, code, text))
                        code, text = cam.cmd(f"echo {name}-{k}x")
                        if code != 0 or f"{name}-{k}x\r\n" not in text:
                            wrong.append((name, k, code, text))

            raised = run_threads([lambda i=i: drive(i) for i in range(count)])
            self.assertEqual(raised, {})
            self.assertEqual(wrong, [])
            self.assertTrue(sim.wait_for_log(
                lambda _: all(polite_ends(sim, a) == 1 for a in addresses)), sim.log[-3000:])

    def test_a_call_in_progress_does_not_hold_up_another_camera(self):
        with Camsim("python.silent", "--scenario", "silent-command", verbose=True) as silent, \
                Camsim("python.beside_silent") as healthy:
            waiting = Camera(silent.address, "root", silent.password)
            waiting.connect()
            outcome = {}

            def wait_for_silence():
                try:
                    waiting.cmd("status", timeout=60)
                except CameraError as e:
                    outcome["code"] = e.code

            holder = threading.Thread(target=wait_for_silence)
            holder.start()
            try:
                self.assertTrue(silent.wait_for_log(lambda log: "recv line: status" in log))
                with Camera(healthy.address, "root", healthy.password) as cam:
                    self.assertEqual(cam.cmd("err 12")[0], 12)
                    self.assertEqual(cam.cmd("version")[0], 0)
                self.assertEqual(outcome, {})  # still in its call
                self.assertTrue(holder.is_alive())
            finally:
                silent.stop()  # the silent camera goes away: its call ends
                holder.join(30)
                try:
                    waiting.close()
                except CameraError:
                    pass
            self.assertIn(outcome.get("code"), (CAMERA_ERR_NOT_READY, CAMERA_ERR_THREAD_CON_CLOSED,
                                               CAMERA_ERR_THREAD_RETURNED), outcome)

    def test_a_camera_that_goes_away_leaves_the_others_alone(self):
        # (name, camsim arguments of the camera that goes away, whether the test kills it)
        cases = [
            ("killed", [], True),
            ("closes at a command", ["--scenario", "close-command"], False),
        ]
        for name, lost_args, kill in cases:
            with self.subTest(name), \
                    Camsim("python.others", "--cameras", "3", verbose=True) as many, \
                    Camsim("python.lost", *lost_args) as lost:
                cameras = [(a, many.password) for a in many.addresses(3)]
                cameras.append((lost.address, lost.password))
                connected = threading.Barrier(len(cameras), timeout=30)
                lost_failed = threading.Event()
                wrong = []

                def drive_lost():
                    cam = Camera(lost.address, "root", lost.password)
                    cam.connect()
                    connected.wait()
                    if kill:
                        lost.process.kill()
                        lost.process.wait()
                    try:
                        cam.cmd("status")
                        wrong.append("the lost camera answered")
                    except ConnectionError:
                        pass
                    finally:
                        lost_failed.set()
                    try:
                        cam.close()
                    except CameraError:
                        pass  # nobody there to disconnect from

                def drive(i):
                    address, password = cameras[i]
                    with Camera(address, "root", password) as cam:
                        connected.wait()
                        for k in range(10):
                            if k == 5:
                                lost_failed.wait(30)
                            code, text = cam.cmd("status")
                            if code != 0 or f"  name: cam{i + 1}\r\n" not in text:
                                wrong.append((i, k, code, text))

                raised = run_threads([lambda i=i: drive(i) for i in range(3)] + [drive_lost])
                self.assertEqual(raised, {})
                self.assertEqual(wrong, [])
                self.assertTrue(lost_failed.is_set())
                self.assertTrue(many.wait_for_log(
                    lambda _: all(polite_ends(many, a) == 1 for a, _ in cameras[:3])),
                    many.log[-3000:])


class CountingSessions:
    """camera_sessions itself, with the handles it made and freed."""

    def __init__(self, lib):
        self._lib = lib
        self.made = []
        self.freed = []

    def camera_session_create(self):
        handle = self._lib.camera_session_create()
        self.made.append(handle)
        return handle

    def camera_session_destroy(self, handle):
        self.freed.append(handle)
        self._lib.camera_session_destroy(handle)

    def __getattr__(self, name):
        return getattr(self._lib, name)


def collect(cam_holder):
    """Drops the one reference to a Camera and collects it; the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cam_holder.clear()
        gc.collect()
    return [w.category for w in caught]


class EndingTest(SessionsTest):
    def test_each_way_of_ending_a_camera_frees_its_session_and_disconnects_politely(self):
        def with_block(sim, address, holder):
            with Camera(address, "root", sim.password) as cam:
                cam.cmd("status")
            return []

        def close(sim, address, holder):
            cam = Camera(address, "root", sim.password)
            cam.connect()
            cam.close()
            cam.close()  # a second close has nothing left to do
            return []

        def reconnect(sim, address, holder):
            cam = Camera(address, "root", sim.password)
            for _ in range(2):  # close, then a new session for the same Camera
                cam.connect()
                self.assertEqual(cam.cmd("version")[0], 0)
                cam.close()
            return []

        def collected(sim, address, holder):
            holder.append(Camera(address, "root", sim.password))
            holder[0].connect()
            return collect(holder)

        def collected_after_disconnect(sim, address, holder):
            holder.append(Camera(address, "root", sim.password))
            holder[0].connect()
            holder[0].disconnect()
            return collect(holder)

        # (name, what is done, sessions made, warnings)
        cases = [
            ("with block", with_block, 1, []),
            ("close", close, 1, []),
            ("closed and connected again", reconnect, 2, []),
            ("collected while connected", collected, 1, [ResourceWarning]),
            ("collected after disconnect", collected_after_disconnect, 1, []),
        ]
        with Camsim("python.ending", "--cameras", str(len(cases)), verbose=True) as sim:
            for (name, end, sessions, warned), address in zip(cases, sim.addresses(len(cases))):
                with self.subTest(name):
                    counting = CountingSessions(_sessions_library.sessions_library())
                    stand_in(counting)
                    try:
                        self.assertEqual(end(sim, address, []), warned)
                    finally:
                        _sessions_library._lookup = (counting._lib, "built")
                    self.assertEqual(len(counting.made), sessions)
                    self.assertEqual(counting.freed, counting.made)
                    self.assertTrue(sim.wait_for_log(
                        lambda _: polite_ends(sim, address) == sessions), sim.log[-3000:])

    def test_a_camera_left_connected_at_interpreter_exit_disconnects_politely(self):
        script = ("import sys\n"
                  "from camera_control import Camera\n"
                  "cam = Camera(sys.argv[1], 'root', open(sys.argv[2]).readline().strip())\n"
                  "cam.connect()\n"
                  "print(cam.cmd('status')[0], flush=True)\n")
        with Camsim("python.exit", "--cameras", "2", verbose=True) as sim:
            address = sim.addresses(2)[1]
            done = subprocess.run(
                [sys.executable, "-W", "always::ResourceWarning", "-c", script, address,
                 sim.password_file], capture_output=True, text=True, timeout=60)
            self.assertEqual((done.returncode, done.stdout), (0, "0\n"), done.stderr)
            self.assertIn("ResourceWarning", done.stderr)
            self.assertTrue(sim.wait_for_log(lambda _: polite_ends(sim, address) == 1),
                            sim.log[-3000:])

    def test_a_session_that_cannot_be_made_is_a_camera_error(self):
        class NoSessions:
            def camera_session_create(self):
                return None

        self.assertTrue(handle_sessions())
        stand_in(NoSessions())
        cam = Camera("127.0.0.1", "root", "unused")
        for call in (cam.connect, lambda: cam.cmd("status"), cam.disconnect):
            with self.subTest(call=call):
                with self.assertRaises(CameraError) as caught:
                    call()
                self.assertIn("camera_session_create returned NULL", str(caught.exception))
                self.assertFalse(cam.connected)


class WithoutSessionsTest(unittest.TestCase):
    def test_a_second_camera_is_told_that_several_need_camera_sessions(self):
        with only_camera_control() as folder, Camsim("python.alone", "--cameras", "2") as sim:
            self.assertFalse(handle_sessions())
            first_address, second_address = sim.addresses(2)
            first = Camera(first_address, "root", sim.password)
            first.connect()
            second = Camera(second_address, "root", sim.password)
            with self.assertRaises(CameraError) as caught:
                second.connect()
            e = caught.exception
            # The library's own answer, as a direct call gets it ...
            wsa = ctypes.c_int(0)
            message = ctypes.create_string_buffer(camera_control.MESSAGE_SIZE)
            code = camera_control._lib()._camera_connect(
                second_address.encode(), 23, ctypes.byref(wsa), message, b"root",
                sim.password.encode(), 5000)
            self.assertEqual((e.code, e.message), (code, message.value.decode("latin-1")))
            self.assertEqual(e.code, CAMERA_ERR_ILLEGAL_CALL)
            self.assertIn("Existing Camera Connection", e.message)
            # ... and what is needed for several cameras at once, and where it was looked for.
            for words in ("camera_sessions", "libcamera_sessions.so.1", str(folder),
                          "CAMERA_SESSIONS_LIBRARY"):
                self.assertIn(words, str(e))
                self.assertNotIn(words, e.message)
            self.assertFalse(second.connected)
            # The first camera goes on; its own second connect is only the library's answer.
            self.assertIn("  name: cam1\r\n", first.cmd("status")[1])
            with self.assertRaises(CameraError) as again:
                first.connect()
            self.assertEqual((again.exception.code, again.exception.note),
                             (CAMERA_ERR_ILLEGAL_CALL, None))
            first.close()
            with second:
                self.assertIn("  name: cam2\r\n", second.cmd("status")[1])

    def test_sessions_library_named_by_its_variable_is_used(self):
        """CAMERA_SESSIONS_LIBRARY finds camera_sessions where camera_control has none beside it."""
        with only_camera_control(), Camsim("python.named", "--cameras", "2") as sim:
            self.assertFalse(handle_sessions())
            os.environ["CAMERA_SESSIONS_LIBRARY"] = os.path.dirname(
                os.path.realpath(camera_control._lib()._name))
            _sessions_library._lookup = None
            self.assertTrue(handle_sessions())
            with Camera(sim.addresses(2)[0], "root", sim.password) as a, \
                    Camera(sim.addresses(2)[1], "root", sim.password) as b:
                self.assertIn("  name: cam1\r\n", a.cmd("status")[1])
                self.assertIn("  name: cam2\r\n", b.cmd("status")[1])


if __name__ == "__main__":
    unittest.main()
