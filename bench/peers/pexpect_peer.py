#!/usr/bin/env python3
"""The compare scenario driven by pexpect over the TCP socket (fdpexpect).

Usage: pexpect_peer.py HOST LOGIN PASSWORD_FILE COMMAND COUNT
Same protocol on stdin/stdout as telnetlib_peer.py. Telnet negotiation is not answered
(the camera then does not echo); the markers are matched in the raw stream.
"""
import socket
import sys
import time

import pexpect
from pexpect import fdpexpect

TIMEOUT = 5


def main():
    host, login, password_file, command, count = sys.argv[1:6]
    with open(password_file, "rb") as f:
        password = f.readline().rstrip(b"\r\n")
    sock = socket.create_connection((host, 23), TIMEOUT)
    sock.settimeout(None)
    child = fdpexpect.fdspawn(sock.fileno(), timeout=TIMEOUT)
    child.delaybeforesend = None  # pexpect sleeps 50 ms before each send by default

    child.expect_exact(b"login:")
    child.send(login.encode() + b"\r")
    child.expect_exact(b"Password:")
    child.send(password + b"\r")
    child.expect_exact(b"~ #")
    child.send(b"app_main\r")
    child.expect_exact(b"OK>")
    print("READY", flush=True)
    sys.stdin.readline()
    line = command.encode() + b"\r"
    times = []
    for _ in range(int(count)):
        start = time.perf_counter_ns()
        child.send(line)
        child.expect_exact(b"OK>")
        times.append(time.perf_counter_ns() - start)
    print("TIMES " + " ".join(map(str, times)), flush=True)
    sys.stdin.readline()
    child.send(b"bye\r")
    child.expect_exact(b"~ #")
    child.send(b"exit\r")
    child.expect(pexpect.EOF)
    sock.close()


if __name__ == "__main__":
    main()
