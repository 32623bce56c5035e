"""The ctypes module against the camsim executable on a real loopback connection."""

import ctypes
import os
import unittest

import camera_control
from camera_control import Camera, CameraError
from camsim_support import Camsim


def disconnect_without_session():
    """What a bare disconnect returns: -14 with its text when no session is in place."""
    lib = camera_control._lib()
    message = ctypes.create_string_buffer(camera_control.MESSAGE_SIZE)
    return lib._camera_disconnect(None, message, 5000), message.value.decode("latin-1")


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


class LoadingTest(unittest.TestCase):
    def test_missing_library_is_reported(self):
        with self.assertRaises(OSError):
            camera_control.load_library(os.path.join(os.path.dirname(__file__), "no-such-lib.so"))


if __name__ == "__main__":
    unittest.main()
