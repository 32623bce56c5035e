"""The C# program of docs/windows.md, for real: built with Mono's mcs, run with mono against
the library (DllImport("camera_control") finds libcamera_control.so through
LD_LIBRARY_PATH) and camsim on its own loopback address, port 23.

    csharp_test.py session     a session with a good, a camera-error and a refused command
    csharp_test.py doc         docs/windows.md shows exactly tests/csharp/CameraDemo.cs

Environment: MCS, MONO (empty when not installed: the session case is skipped, exit 77),
CAMSIM, LIBRARY_DIR, WORK_DIR, DOC."""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "python"))

from camsim_support import Camsim  # noqa: E402

PROGRAM = os.path.join(HERE, "CameraDemo.cs")
SKIP = 77
RUN_SECONDS = 60


def doc_matches_program():
    with open(os.environ["DOC"], encoding="utf-8") as f:
        blocks = re.findall(r"^```csharp\n(.*?)^```$", f.read(), re.S | re.M)
    with open(PROGRAM, encoding="utf-8") as f:
        program = f.read()
    if program not in blocks:
        print(f"FAILED: no csharp block of {os.environ['DOC']} is {PROGRAM} as it stands")
        return 1
    print("the documented C# program is the tested one")
    return 0


def session():
    mcs, mono = os.environ.get("MCS"), os.environ.get("MONO")
    if not mcs or not mono:
        print("SKIPPED: Mono not installed (needs mcs and mono; Debian: apt-get install "
              "mono-mcs mono-runtime)")
        return SKIP
    work = os.environ["WORK_DIR"]
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, "CameraDemo.exe")
    subprocess.run([mcs, "-nologo", "-warnaserror", f"-out:{exe}", PROGRAM], check=True,
                   timeout=RUN_SECONDS)
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = os.environ["LIBRARY_DIR"] + (
        ":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    with Camsim("csharp.session") as sim:
        done = subprocess.run([mono, exe, sim.address, "root", sim.password_file, "status",
                               "err 12", "Status"],
                              stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=RUN_SECONDS)
    out, err = done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
    print(out)
    print(err, file=sys.stderr)
    failures = []
    # The refused command makes the exit code 1; everything else succeeded.
    if done.returncode != 1:
        failures.append(f"exit code {done.returncode}, expected 1")
    for part in ["app_main", "OK>", "=== status -> 0", "=== err 12 -> 12",
                 "Error 12: simulated error", "=== Status -> -3", "=== disconnect -> 0",
                 "app_main: bye"]:
        if part not in out:
            failures.append(f"no {part!r} in the output")
    refused = "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.\n"
    if err != refused:
        failures.append(f"error output {err!r}, expected {refused!r}")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit({"session": session, "doc": doc_matches_program}[sys.argv[1]]())
