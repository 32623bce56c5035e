#!/usr/bin/env python3
"""The compare scenario driven by Python's telnetlib (deprecated, still in 3.11).

Usage: telnetlib_peer.py HOST LOGIN PASSWORD_FILE COMMAND COUNT [CAMERAS [PAUSE_MS]]
Prints READY once app_main's prompt is seen, waits for a line on stdin, sends COUNT
commands (each waiting for "OK>"), prints "TIMES <ns> ...", waits for a line, logs out.
CAMERAS > 1: that many cameras on consecutive addresses from HOST, a thread each, all at
once; PAUSE_MS: a sleep before each command line, timed with the command (fleet.py).
"""
import sys
import warnings

import fleet

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import telnetlib

TIMEOUT = 5


class Session:
    def __init__(self, host, login, password):
        self.tn = telnetlib.Telnet(host, 23, TIMEOUT)
        self.wait(b"login:")
        self.tn.write(login.encode() + b"\r")
        self.wait(b"Password:")
        self.tn.write(password + b"\r")
        self.wait(b"~ #")
        self.tn.write(b"app_main\r")
        self.wait(b"OK>")

    def wait(self, marker):
        got = self.tn.read_until(marker, TIMEOUT)
        if not got.endswith(marker):
            sys.exit("telnetlib peer: no %r" % marker)

    def command(self, line):
        self.tn.write(line)
        self.wait(b"OK>")

    def close(self):
        self.tn.write(b"bye\r")
        self.wait(b"~ #")
        self.tn.write(b"exit\r")
        self.tn.read_all()
        self.tn.close()


if __name__ == "__main__":
    fleet.run(Session, sys.argv[1:])
