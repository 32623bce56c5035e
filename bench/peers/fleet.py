"""The compare scenario's stdin/stdout protocol for one camera or several at once.

Arguments: HOST LOGIN PASSWORD_FILE COMMAND COUNT [CAMERAS [PAUSE_MS]].
A peer gives a session class: Session(host, login, password) logs in and starts app_main,
.command(line) sends one line and waits for "OK>", .close() logs out. With one camera all
runs in the main thread; with several (on consecutive addresses from HOST), each camera has
a thread of its own, and every thread's commands run at the same time. Prints READY once
every session is ready, waits for a line on stdin, runs COUNT commands in each session,
prints "TIMES <ns> ..." (every command of every session), waits for a line, logs out.
PAUSE_MS: a sleep of that length before each command line, as the library pauses; a command's
time then starts before its pause (as the library's is timed), and READY carries the median
lateness of ten such sleeps in ns, for the caller to set apart.
"""
import ipaddress
import sys
import threading
import time


def addresses(first, cameras):
    start = int(ipaddress.IPv4Address(first))
    return [str(ipaddress.IPv4Address(start + i)) for i in range(cameras)]


def timed_commands(session, line, count, pause):
    times = []
    for _ in range(count):
        start = time.perf_counter_ns()
        if pause > 0:
            time.sleep(pause)
        session.command(line)
        times.append(time.perf_counter_ns() - start)
    return times


def pause_lateness(pause):
    """'READY' and, when pacing, the median lateness of ten pauses in ns."""
    if pause <= 0:
        return "READY"
    late = []
    for _ in range(10):
        start = time.perf_counter_ns()
        time.sleep(pause)
        late.append(time.perf_counter_ns() - start - round(pause * 1e9))
    late.sort()
    return "READY %d" % ((late[4] + late[5]) // 2)


def run(session_class, argv):
    host, login, password_file, command, count = argv[:5]
    cameras = int(argv[5]) if len(argv) > 5 else 1
    pause = int(argv[6]) / 1000.0 if len(argv) > 6 else 0.0
    count = int(count)
    with open(password_file, "rb") as f:
        password = f.readline().rstrip(b"\r\n")
    line = command.encode() + b"\r"
    if cameras == 1:
        session = session_class(host, login, password)
        print(pause_lateness(pause), flush=True)
        sys.stdin.readline()
        times = timed_commands(session, line, count, pause)
        print("TIMES " + " ".join(map(str, times)), flush=True)
        sys.stdin.readline()
        session.close()
        return

    ready = threading.Barrier(cameras + 1)
    go = threading.Event()
    done = threading.Barrier(cameras + 1)
    end = threading.Event()
    times = [[] for _ in range(cameras)]
    errors = []

    def camera(i, address):
        session = None
        try:
            session = session_class(address, login, password)
        except BaseException as e:  # reported by the main thread
            errors.append("%s: %s" % (address, e))
        ready.wait()
        go.wait()
        try:
            if session is not None:
                times[i] = timed_commands(session, line, count, pause)
        except BaseException as e:
            errors.append("%s: %s" % (address, e))
        done.wait()
        end.wait()
        if session is not None:
            session.close()

    threads = [threading.Thread(target=camera, args=(i, a))
               for i, a in enumerate(addresses(host, cameras))]
    for t in threads:
        t.start()
    ready.wait()
    if errors:
        sys.exit("; ".join(errors))
    print(pause_lateness(pause), flush=True)
    sys.stdin.readline()
    go.set()
    done.wait()
    if errors:
        sys.exit("; ".join(errors))
    print("TIMES " + " ".join(str(t) for per in times for t in per), flush=True)
    sys.stdin.readline()
    end.set()
    for t in threads:
        t.join()
