#!/usr/bin/env python3
"""The compare scenario driven by pexpect over the TCP socket (fdpexpect).

Usage: pexpect_peer.py HOST LOGIN PASSWORD_FILE COMMAND COUNT [CAMERAS [PAUSE_MS]]
Same protocol on stdin/stdout as telnetlib_peer.py (fleet.py). Telnet negotiation is not
answered (the camera then does not echo); the markers are matched in the raw stream.
"""
import socket
import sys

import fleet
import pexpect
from pexpect import fdpexpect

TIMEOUT = 5


class Session:
    def __init__(self, host, login, password):
        self.sock = socket.create_connection((host, 23), TIMEOUT)
        self.sock.settimeout(None)
        self.child = fdpexpect.fdspawn(self.sock.fileno(), timeout=TIMEOUT)
        self.child.delaybeforesend = None  # pexpect sleeps 50 ms before each send by default
        self.child.expect_exact(b"login:")
        self.child.send(login.encode() + b"\r")
        self.child.expect_exact(b"Password:")
        self.child.send(password + b"\r")
        self.child.expect_exact(b"~ #")
        self.child.send(b"app_main\r")
        self.child.expect_exact(b"OK>")

    def command(self, line):
        self.child.send(line)
        self.child.expect_exact(b"OK>")

    def close(self):
        self.child.send(b"bye\r")
        self.child.expect_exact(b"~ #")
        self.child.send(b"exit\r")
        self.child.expect(pexpect.EOF)
        self.sock.close()


if __name__ == "__main__":
    fleet.run(Session, sys.argv[1:])
