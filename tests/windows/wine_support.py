"""Windows programs under Wine for the package tests: commands through cmake/wine-run.sh
(quiet, a Wine prefix of the caller's choice, DLL folders searched as PATH is on Windows),
and camsim.exe serving its own loopback address, port 23, with a password file of mode 0600
in a private temporary folder."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
WINE_RUN = os.path.join(SOURCE_DIR, "cmake", "wine-run.sh")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "python"))

from camsim_support import (  # noqa: E402
    loopback_address_for, random_password, read_until_listening, write_secret_file)

# The first program in a new Wine prefix waits for the prefix to be made.
STARTUP_SECONDS = 180
RUN_SECONDS = 120


def windows_path(path):
    """PATH as a Windows program under Wine names it (Wine maps / to drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_command(prefix, program, *args, dll_dirs=()):
    return (["sh", WINE_RUN, prefix] + [f"--dll-dir={d}" for d in dll_dirs] +
            [program] + list(args))


def run(command, timeout=RUN_SECONDS):
    """Runs COMMAND, prints its output; (exit code, output). A run past TIMEOUT is ended and
    reported as exit code None."""
    print("$ " + " ".join(command), flush=True)
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        output = (e.output or b"").decode("latin-1")
        print(output + f"\n(no end within {timeout} s)", flush=True)
        return None, output
    output = done.stdout.decode("latin-1")
    print(output, flush=True)
    return done.returncode, output


def find_tool(*names):
    """The first of NAMES on PATH, else None."""
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


class WineCamsim:
    """with WineCamsim(prefix, camsim_exe, name) as sim: sim.address, sim.password_file"""

    def __init__(self, prefix, camsim_exe, name):
        self.prefix = prefix
        self.camsim_exe = camsim_exe
        self.address = loopback_address_for(name)
        self.folder = tempfile.TemporaryDirectory(prefix="camsim-")
        self.password_file = write_secret_file(self.folder.name, "password", random_password())
        self.process = None
        self.log = ""

    def __enter__(self):
        # wine-run.sh ends in exec: the process started here is camsim.exe itself.
        self.process = subprocess.Popen(
            wine_command(self.prefix, self.camsim_exe, "--password-file",
                         windows_path(self.password_file), "--listen", self.address),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        listening, self.log = read_until_listening(self.process, STARTUP_SECONDS)
        if not listening:
            self.stop()
            raise RuntimeError(f"camsim.exe did not start on {self.address}: {self.log}")
        return self

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        self.process = None

    def __exit__(self, *exc):
        self.stop()
        self.folder.cleanup()
