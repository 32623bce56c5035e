"""Runs an exit host many times and fails on any run that does not end with code 0 within
its time limit, or that prints a sanitizer report.

    run_exit_hosts.py --camsim CAMSIM --name NAME [--camera-hangs-up] [--runs N] [--parallel P]
                      -- HOST-COMMAND...
    run_exit_hosts.py --without-camera [--runs N] [--parallel P] -- HOST-COMMAND...

With a camera, each run appends ADDRESS PASSWORD-FILE COMMAND DELAY-MS to HOST-COMMAND; P
runs go in parallel, each against a camsim of its own. Runs alternate between an acquisition
whose frames arrive about 600 ms after the command starts and a flood that arrives at once,
and the host goes on after a delay that moves through the time in which the answer arrives.
With --camera-hangs-up every third run is against a camera that closes the connection when
the command arrives instead (camsim's close-command scenario), and the host must say that it
checked the library once the session's workers had ended. Without a camera, each run appends
DELAY-MS only.
"""

import argparse
import concurrent.futures
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from camsim_support import Camsim  # noqa: E402

RUN_SECONDS = 30  # a run that takes longer hangs
SANITIZER_MARKERS = ("Sanitizer", "runtime error:")

# (command, first delay, last delay, camsim scenario) in ms: the host goes on before, while and
# after the answer arrives (an acquisition answers after camsim's 500 ms plus the library's
# 100 ms pause).
SCHEDULE = [("acq 20", 0, 800, None), ("flood 200000", 0, 250, None)]
# A camera that hangs up at once: the host goes on before, while and after the session's
# workers end.
HANG_UP = ("acq 20", 0, 40, "close-command")
# What an unload host prints when it has checked, after a hang-up, that the library stays loaded
# once its threads have ended.
HANG_UP_CHECKED = "still loaded"
# Without a camera: the host's threads are in full swing after a few milliseconds.
PLAIN_DELAYS = (0, 50)


def plan(runs, schedule):
    for i in range(runs):
        command, first, last, scenario = schedule[i % len(schedule)]
        step = i // len(schedule)
        yield i, command, scenario, first + (step * 37) % (last - first + 1)


def describe(code):
    if code < 0:
        return f"killed by {signal.Signals(-code).name}"
    return f"exit code {code}"


def run_host(args, expected_output="started"):
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        return f"hung (no end within {RUN_SECONDS} s)"
    out = done.stdout.decode("latin-1")
    err = done.stderr.decode("latin-1")
    if done.returncode != 0:
        return f"{describe(done.returncode)}\n{err[:4000]}"
    if any(marker in err for marker in SANITIZER_MARKERS):
        return f"sanitizer report\n{err[:4000]}"
    if "started" not in out:
        return f"the host did not get going\n{out[-1000:]}{err[-1000:]}"
    if expected_output not in out:
        return f"the host did not print '{expected_output}'\n{out[-1000:]}{err[-1000:]}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--camsim")
    parser.add_argument("--name", help="names the camsim addresses")
    parser.add_argument("--without-camera", action="store_true")
    parser.add_argument("--camera-hangs-up", action="store_true")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("host", nargs="+")
    options = parser.parse_args()
    with_camera = not options.without_camera
    if with_camera and not (options.camsim and options.name):
        parser.error("--camsim and --name are needed unless --without-camera")
    if with_camera:
        schedule = SCHEDULE + ([HANG_UP] if options.camera_hangs_up else [])
    else:
        schedule = [(None, *PLAIN_DELAYS, None)]

    sims = []
    failures = []
    try:
        # P camsims for each scenario, so that each of the P runs at a time has one of its own.
        free = {}
        if with_camera:
            os.environ["CAMSIM"] = options.camsim
            for scenario in {row[3] for row in schedule}:
                free[scenario] = []
                for i in range(options.parallel):
                    if scenario is None:
                        sim = Camsim(f"{options.name}.{i}")
                    else:
                        sim = Camsim(f"{options.name}.{scenario}.{i}", "--scenario", scenario)
                    sims.append(sim.__enter__())
                    free[scenario].append(sim)

        def one(i, command, scenario, delay):
            if not with_camera:
                return i, command, scenario, delay, run_host(options.host + [str(delay)])
            sim = free[scenario].pop()
            try:
                args = options.host + [sim.address, sim.password_file, command, str(delay)]
                expected = HANG_UP_CHECKED if scenario == HANG_UP[3] else "started"
                return i, command, scenario, delay, run_host(args, expected)
            finally:
                free[scenario].append(sim)

        with concurrent.futures.ThreadPoolExecutor(options.parallel) as pool:
            for i, command, scenario, delay, failure in pool.map(lambda p: one(*p),
                                                                 plan(options.runs, schedule)):
                if failure is not None:
                    failures.append((i, command, scenario, delay, failure))
    finally:
        for sim in sims:
            sim.__exit__(None, None, None)

    for i, command, scenario, delay, failure in failures[:5]:
        what = f"'{command}', {delay} ms" if command else f"{delay} ms"
        if scenario:
            what += f", camsim --scenario {scenario}"
        print(f"run {i} ({what}): {failure}")
    print(f"{' '.join(options.host)}: {len(failures)} of {options.runs} runs failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
