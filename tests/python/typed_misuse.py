"""Uses of the package that mypy --strict must refuse, each on a line marked "# refused"
(python.mypy checks that mypy reports exactly those lines): the package's types are real,
not Any. Never run."""

from camera_control import CAMERA_ERR_ARG_INVALID, Camera, CameraError, Response


def misuse(cam: Camera) -> None:
    cam.cmd(42)  # refused
    cam.cmd("status", timeout="5")  # refused
    code: str = cam.cmd("status")[0]  # refused
    text: int = cam.cmd("status").text  # refused
    output: bytes = cam.cmd("status").output  # refused
    _, _, _ = cam.cmd("status")  # refused
    startup: str = cam.startup_text  # refused
    Camera("127.0.0.1", "root")  # refused
    Camera("127.0.0.1", "root", "password", timeout=None)  # refused
    missing: int = CameraError("Camera.connect()", CAMERA_ERR_ARG_INVALID, "text").codes  # refused
    response: Response = (0, "text")  # refused
    del code, text, output, startup, missing, response
