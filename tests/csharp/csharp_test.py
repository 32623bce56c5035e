"""The C# programs of docs/windows.md, for real: built with Mono's mcs, run with mono against
the libraries (DllImport("camera_control") and DllImport("camera_sessions") find
libcamera_control.so and libcamera_sessions.so through LD_LIBRARY_PATH) and camsim on its own
loopback addresses, port 23.

    csharp_test.py session       CameraDemo.cs: a session with a good, a camera-error and a
                                 refused command
    csharp_test.py two_cameras   SessionsDemo.cs: two handle sessions at once against camsim
                                 --cameras 2, each answered by its own camera
    csharp_test.py doc           docs/windows.md shows exactly tests/csharp/CameraDemo.cs and
                                 tests/csharp/SessionsDemo.cs

Environment: MCS, MONO (empty when not installed: the session case is skipped, exit 77),
CAMSIM, LIBRARY_DIR, WORK_DIR, DOC."""

import ipaddress
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "python"))

from camsim_support import Camsim  # noqa: E402

PROGRAMS = [os.path.join(HERE, name) for name in ("CameraDemo.cs", "SessionsDemo.cs")]
SKIP = 77
RUN_SECONDS = 60


def doc_matches_programs():
    with open(os.environ["DOC"], encoding="utf-8") as f:
        blocks = re.findall(r"^```csharp\n(.*?)^```$", f.read(), re.S | re.M)
    failed = False
    for path in PROGRAMS:
        with open(path, encoding="utf-8") as f:
            program = f.read()
        if program not in blocks:
            print(f"FAILED: no csharp block of {os.environ['DOC']} is {path} as it stands")
            failed = True
    if not failed:
        print("the documented C# programs are the tested ones")
    return 1 if failed else 0


def mono_tools():
    """(mcs, mono), or None when Mono is not installed."""
    mcs, mono = os.environ.get("MCS"), os.environ.get("MONO")
    if not mcs or not mono:
        print("SKIPPED: Mono not installed (needs mcs and mono; Debian: apt-get install "
              "mono-mcs mono-runtime)")
        return None
    return mcs, mono


def run_program(mcs, mono, source, args):
    """Builds SOURCE with mcs and runs it with mono and ARGS; (exit code, output, errors)."""
    work = os.environ["WORK_DIR"]
    os.makedirs(work, exist_ok=True)
    exe = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".exe")
    subprocess.run([mcs, "-nologo", "-warnaserror", f"-out:{exe}", source], check=True,
                   timeout=RUN_SECONDS)
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = os.environ["LIBRARY_DIR"] + (
        ":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    done = subprocess.run([mono, exe] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          env=env, timeout=RUN_SECONDS)
    out, err = done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
    print(out)
    print(err, file=sys.stderr)
    return done.returncode, out, err


def report(failures):
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


def session():
    tools = mono_tools()
    if tools is None:
        return SKIP
    with Camsim("csharp.session") as sim:
        code, out, err = run_program(*tools, PROGRAMS[0],
                                     [sim.address, "root", sim.password_file, "status",
                                      "err 12", "Status"])
    failures = []
    # The refused command makes the exit code 1; everything else succeeded.
    if code != 1:
        failures.append(f"exit code {code}, expected 1")
    for part in ["app_main", "OK>", "=== status -> 0", "=== err 12 -> 12",
                 "Error 12: simulated error", "=== Status -> -3", "=== disconnect -> 0",
                 "app_main: bye"]:
        if part not in out:
            failures.append(f"no {part!r} in the output")
    refused = "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.\n"
    if err != refused:
        failures.append(f"error output {err!r}, expected {refused!r}")
    return report(failures)


def camera_report(out, address):
    """The part of SessionsDemo's output about the camera at ADDRESS."""
    start = out.find(f"=== {address} connect -> ")
    end = out.find("=== ", out.find(f"=== {address} disconnect -> ") + 1)
    return out[start:end if end >= 0 else len(out)] if start >= 0 else ""


def two_cameras():
    tools = mono_tools()
    if tools is None:
        return SKIP
    with Camsim("csharp.two_cameras", "--cameras", "2") as sim:
        addresses = [sim.address, str(ipaddress.IPv4Address(sim.address) + 1)]
        code, out, err = run_program(*tools, PROGRAMS[1],
                                     ["root", sim.password_file] + addresses)
    failures = []
    if code != 0:
        failures.append(f"exit code {code}, expected 0")
    if err:
        failures.append(f"error output {err!r}, expected none")
    # camsim names its cameras cam1 and cam2: each session's answers are its own camera's.
    for i, address in enumerate(addresses):
        own, other = f"cam{i + 1}", f"cam{2 - i}"
        part = camera_report(out, address)
        for text in [f"=== {address} connect -> 0", f"camera name: {own}\r\n",
                     f"=== {address} status -> 0", f"  name: {own}\r\n",
                     f"=== {address} disconnect -> 0", "app_main: bye"]:
            if text not in part:
                failures.append(f"no {text!r} in the report of {address}")
        if other in part:
            failures.append(f"the report of {address} holds the other camera's name {other}")
    return report(failures)


if __name__ == "__main__":
    sys.exit({"session": session, "two_cameras": two_cameras,
              "doc": doc_matches_programs}[sys.argv[1]]())
