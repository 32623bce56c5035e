"""A Python host: opens a session with a Camera object, starts a command on a daemon thread
and ends the interpreter without disconnecting.

    exit_host.py ADDRESS PASSWORD-FILE COMMAND DELAY-MS   (library from CAMERA_CONTROL_LIBRARY)
"""

import sys
import threading
import time

from camera_control import Camera, CameraError


def run_command(cam, command):
    try:
        cam.cmd(command)
    except CameraError:
        pass  # the answer is not what this host is about


def main(address, password_file, command, delay_ms):
    with open(password_file, encoding="latin-1") as f:
        password = f.readline().rstrip("\r\n")
    cam = Camera(address, "root", password)
    cam.connect()
    threading.Thread(target=run_command, args=(cam, command), daemon=True).start()
    print(f"connected, '{command}' started", flush=True)
    time.sleep(int(delay_ms) / 1000)


if __name__ == "__main__":
    main(*sys.argv[1:])
