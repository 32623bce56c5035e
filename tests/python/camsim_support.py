"""Runs the camsim executable for a test: its own loopback address, a password file of
mode 0600 in a private temporary folder, waiting until it listens."""

import ipaddress
import os
import secrets
import select
import subprocess
import tempfile
import threading
import time

STARTUP_SECONDS = 10


def read_until_listening(process, seconds):
    """Reads a starting server's standard error until it says it is "listening on", for at
    most `seconds`. Returns whether it did, and what it printed."""
    deadline = time.monotonic() + seconds
    fd = process.stderr.fileno()
    log = ""
    while "listening on" not in log:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(left, 0))
        chunk = os.read(fd, 4096) if ready else b""
        if not chunk:
            return False, log
        log += chunk.decode("latin-1")
    return True, log


def loopback_address_for(name):
    """Same address as camsim::loopbackAddressFor(name): 127.x.y.z from FNV-1a."""
    h = 14695981039346656037
    for byte in (os.environ.get("CAMSIM_ADDRESS_SALT", "") + name).encode():
        h ^= byte
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    parts = []
    for _ in range(3):
        parts.append(str(1 + h % 254))
        h //= 254
    return "127." + ".".join(parts)


def random_password():
    return secrets.token_urlsafe(15)


def write_secret_file(folder, name, text):
    path = os.path.join(folder, name)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text + "\n")
    return path


class Camsim:
    """with Camsim(name) as sim: sim.address, sim.password, sim.password_file

    verbose=True runs camsim with -v and reads what it prints into sim.log while it runs
    (wait_for_log waits for a text there)."""

    def __init__(self, name, *extra_args, password=None, verbose=False):
        self.address = loopback_address_for(name)
        self.password = password or random_password()
        self.extra_args = list(extra_args) + (["-v"] if verbose else [])
        self.verbose = verbose
        self.folder = tempfile.TemporaryDirectory(prefix="camsim-")
        self.password_file = write_secret_file(self.folder.name, "password", self.password)
        self.process = None
        self.log = ""
        self._log_grew = threading.Condition()
        self._reader = None

    def addresses(self, count):
        """The addresses of camsim --cameras COUNT: consecutive from sim.address."""
        first = ipaddress.IPv4Address(self.address)
        return [str(first + i) for i in range(count)]

    def _read_log(self):
        fd = self.process.stderr.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            with self._log_grew:
                self.log += chunk.decode("latin-1")
                self._log_grew.notify_all()

    def wait_for_log(self, predicate, seconds=10):
        """Waits (verbose=True) until predicate(sim.log) holds, at most `seconds`; whether it
        does."""
        with self._log_grew:
            return self._log_grew.wait_for(lambda: predicate(self.log), seconds)

    def __enter__(self):
        exe = os.environ["CAMSIM"]
        self.process = subprocess.Popen(
            [exe, "--listen", self.address, "--password-file", self.password_file] + self.extra_args,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        listening, self.log = read_until_listening(self.process, STARTUP_SECONDS)
        if not listening:
            self.stop()
            raise RuntimeError(f"camsim did not start on {self.address}: {self.log}")
        if self.verbose:
            self._reader = threading.Thread(target=self._read_log, daemon=True)
            self._reader.start()
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self._reader is not None:
            self._reader.join()
            self._reader = None
        elif self.process and not self.process.stderr.closed:
            self.log += self.process.stderr.read().decode("latin-1")
        if self.process:
            self.process.stderr.close()

    def __exit__(self, *exc):
        self.stop()
        self.folder.cleanup()
        return False
