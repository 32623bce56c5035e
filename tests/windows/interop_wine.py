"""Runs interop_host.exe under Wine against a real telnet service on this Linux machine:
tests/interop/serve.sh starts STACK's telnetd (inetutils, or busybox with busybox ash) behind
socat on the loopback address that NAME picks, port 23, and everything it started is ended
afterwards.

    interop_wine.py --stack STACK --host HOST_EXE --dll DLL --wine-prefix DIR --name NAME

A missing tool (socat, a telnetd, busybox) fails the run and names its Debian package."""

import argparse
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import wine_support
from camsim_support import (loopback_address_for, random_password, read_until_listening,
                            write_secret_file)

SERVE = os.path.join(wine_support.SOURCE_DIR, "tests", "interop", "serve.sh")
# What the shell sends right after its prompt, as interop_host.exe names it.
AFTER_PROMPT = {"inetutils": "nothing", "busybox": "cursor-query"}
LISTEN_SECONDS = 10
PR_SET_PDEATHSIG = 1
# wine-run.sh keeps a wineserver 10 s after its last program ends.
WINESERVER_LINGER_SECONDS = 20


def end_with_parent():
    """In the service's process before exec: should this script die without its clean-up
    (ctest's time limit), socat still goes, and telnetd hangs up the login's pty."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def session_of(pid):
    """Session id of process PID (field 6 of /proc/PID/stat), or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rfind(")") + 2:].split()  # the command name may hold blanks
    return int(fields[3]) if len(fields) > 3 else None


def wineserver_in_other_namespace(prefix):
    """The process id of the wineserver of Wine prefix PREFIX when it runs in another network
    namespace than this script, else None. Wine makes a program's sockets in its wineserver,
    so they would reach that namespace's loopback addresses, where this service does not
    listen (a run of this suite under unshare -n right after one in another namespace)."""
    try:
        info = os.stat(prefix)
    except OSError:
        return None
    # The wineserver works in the prefix's server folder, named by the prefix's device and
    # inode, in a temporary folder whose name depends on the Wine build.
    server_dir = f"server-{info.st_dev:x}-{info.st_ino:x}"
    own = os.readlink("/proc/self/ns/net")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if (os.path.basename(os.readlink(f"/proc/{entry}/cwd")) == server_dir and
                    os.readlink(f"/proc/{entry}/ns/net") != own):
                return int(entry)
        except OSError:
            pass
    return None


def wait_for_own_wineserver(prefix):
    """Waits, at most WINESERVER_LINGER_SECONDS, until no wineserver of PREFIX runs in another
    network namespace; RuntimeError when one still does."""
    pid = wineserver_in_other_namespace(prefix)
    if pid is None:
        return
    try:
        fd = os.pidfd_open(pid)
    except OSError:
        return  # already gone
    try:
        ended, _, _ = select.select([fd], [], [], WINESERVER_LINGER_SECONDS)
    finally:
        os.close(fd)
    if not ended:
        raise RuntimeError(f"the wineserver of {prefix} (process {pid}) runs in another network "
                           "namespace, where Wine's sockets would be made; it did not end within "
                           f"{WINESERVER_LINGER_SECONDS} s")


class Service:
    """with Service(stack, name) as service: service.address, service.password_file"""

    def __init__(self, stack, name):
        self.stack = stack
        self.address = loopback_address_for(name)
        self.dir = tempfile.mkdtemp(prefix="camera-interop-")
        self.password_file = write_secret_file(self.dir, "password", random_password())
        self.process = None
        self.log = ""

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def start(self):
        # serve.sh becomes socat; it leads a process group of its own with its telnetd children.
        self.process = subprocess.Popen(
            ["/bin/bash", SERVE, self.stack, self.address, self.dir, "root"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True, preexec_fn=end_with_parent)
        listening, self.log = read_until_listening(self.process, LISTEN_SECONDS)
        if not listening:
            raise RuntimeError(f"the {self.stack} service did not listen on "
                               f"{self.address}:23: {self.log}")
        os.set_blocking(self.process.stderr.fileno(), False)

    def diagnostics(self):
        """serve.sh's and socat's error output so far."""
        try:
            while chunk := os.read(self.process.stderr.fileno(), 4096):
                self.log += chunk.decode("latin-1")
        except BlockingIOError:
            pass
        return self.log

    def stop(self):
        # The login programs run in sessions of their own (telnetd's pty): end every process
        # of those sessions (login, shell, app_main), then socat and its telnetd processes.
        state = os.path.join(self.dir, "state")
        logins = set()
        if os.path.isdir(state):
            logins = {int(n[len("login-"):-len(".pid")]) for n in os.listdir(state)
                      if n.startswith("login-") and n.endswith(".pid")}
        if logins:
            for entry in os.listdir("/proc"):
                if entry.isdigit() and session_of(entry) in logins:
                    try:
                        os.kill(int(entry), signal.SIGKILL)
                    except OSError:
                        pass
        if self.process is not None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                pass
            except OSError:
                pass
            try:
                os.killpg(self.process.pid, signal.SIGKILL)  # telnetd processes still in it
            except OSError:
                pass
            self.process.wait()
            self.process.stderr.close()
            self.process = None
        shutil.rmtree(self.dir, ignore_errors=True)

    def __exit__(self, *exc):
        self.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stack", required=True, choices=sorted(AFTER_PROMPT))
    for option in ("--host", "--dll", "--wine-prefix", "--name"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    try:
        wait_for_own_wineserver(os.path.abspath(args.wine_prefix))
        with Service(args.stack, args.name) as service:
            code, output = wine_support.run(
                wine_support.wine_command(
                    os.path.abspath(args.wine_prefix), os.path.abspath(args.host),
                    os.path.abspath(args.dll), service.address,
                    wine_support.windows_path(service.password_file), AFTER_PROMPT[args.stack]),
                timeout=wine_support.STARTUP_SECONDS)
            log = service.diagnostics()
    except RuntimeError as error:
        print(f"FAILED: {error}")
        return 1
    if code != 0 or "interop host: all calls as expected" not in output:
        print(f"FAILED: interop_host.exe against {args.stack} (exit code {code})\nservice: {log}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
