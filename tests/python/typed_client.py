"""A typical script with the package, as a user writes it: it must pass mypy --strict
(python.mypy) and run against a camera (test_camera_control.SampleScriptTest).

    python3 typed_client.py ADDRESS PASSWORD-FILE

Prints the camera's status lines and the results of a few commands; exit status 0 when the
session worked, 1 when a call failed (the failure on standard error)."""

from __future__ import annotations

import sys
from typing import List, Optional

from camera_control import (INFINITE, MIN_TIMEOUT, Camera, CameraBusyError, CameraError,
                            CameraLoginError, CameraTimeoutError, Response)


def read_password(path: str) -> str:
    with open(path, encoding="latin-1") as f:
        return f.readline().rstrip("\r\n")


def status_lines(cam: Camera) -> List[str]:
    response: Response = cam.cmd("status", timeout=2.5)
    return response.output.splitlines()


def run(host: str, password: str) -> None:
    with Camera(host, "root", password, timeout=5.0) as cam:
        banner: Optional[str] = cam.startup_text
        print("connected:", banner is not None and banner.endswith("OK> "))
        for line in status_lines(cam):
            print("status:", line.strip())
        code, text = cam.cmd("err 12")
        print("err 12:", code, len(text) > 0)
        first: int = cam.cmd("warn 3")[0]
        print("warn 3:", first)
        acquired = cam.cmd("acq", timeout=INFINITE)
        print("acq:", acquired.code, acquired.output.splitlines()[-1])
        cam.disconnect(timeout=MIN_TIMEOUT)


def main(argv: List[str]) -> int:
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        run(argv[1], read_password(argv[2]))
    except CameraLoginError as e:
        print(f"login refused: {e.message.strip()}", file=sys.stderr)
        return 1
    except CameraTimeoutError as e:
        print(f"no answer in time ({e.call}): {e.code}", file=sys.stderr)
        return 1
    except CameraBusyError:
        print("another call was in progress", file=sys.stderr)
        return 1
    except CameraError as e:
        note: Optional[str] = e.note
        print(f"failed: {e}" + ("" if note is None else f" ({note})"), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
