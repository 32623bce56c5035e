#!/usr/bin/env python3
"""The compare scenario driven by Python's telnetlib (deprecated, still in 3.11).

Usage: telnetlib_peer.py HOST LOGIN PASSWORD_FILE COMMAND COUNT
Prints READY once app_main's prompt is seen, waits for a line on stdin, sends COUNT
commands (each waiting for "OK>"), prints "TIMES <ns> ...", waits for a line, logs out.
"""
import sys
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import telnetlib

TIMEOUT = 5


def main():
    host, login, password_file, command, count = sys.argv[1:6]
    with open(password_file, "rb") as f:
        password = f.readline().rstrip(b"\r\n")
    tn = telnetlib.Telnet(host, 23, TIMEOUT)

    def wait(marker):
        got = tn.read_until(marker, TIMEOUT)
        if not got.endswith(marker):
            sys.exit("telnetlib peer: no %r" % marker)

    wait(b"login:")
    tn.write(login.encode() + b"\r")
    wait(b"Password:")
    tn.write(password + b"\r")
    wait(b"~ #")
    tn.write(b"app_main\r")
    wait(b"OK>")
    print("READY", flush=True)
    sys.stdin.readline()
    line = command.encode() + b"\r"
    times = []
    for _ in range(int(count)):
        start = time.perf_counter_ns()
        tn.write(line)
        wait(b"OK>")
        times.append(time.perf_counter_ns() - start)
    print("TIMES " + " ".join(map(str, times)), flush=True)
    sys.stdin.readline()
    tn.write(b"bye\r")
    wait(b"~ #")
    tn.write(b"exit\r")
    tn.read_all()
    tn.close()


if __name__ == "__main__":
    main()
