"""camctl with several cameras at once (a camera_sessions session each, in parallel), against
camsim --cameras N, and its --json output."""

import codecs
import ipaddress
import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

from camsim_support import Camsim, loopback_address_for
from test_camctl import CALL_SECONDS, err, out, run_camctl

# Nothing listens there: connect fails at once with -7.
UNREACHABLE = loopback_address_for("camctl.several.unreachable")


def camera_addresses(sim, n):
    """The addresses camsim --cameras n serves: n consecutive ones from its --listen."""
    first = ipaddress.IPv4Address(sim.address)
    return [str(first + i) for i in range(n)]


def camctl_args(hosts, password_file, *commands):
    args = []
    for h in hosts:
        args += ["--host", h]
    args += ["--login", "root", "--password-file", password_file]
    for c in commands:
        args += ["-c", c]
    return args


def by_host(text, hosts):
    """Each host's lines (its prefix taken off), and the lines that have no host's prefix."""
    lines = {h: [] for h in hosts}
    stray = []
    for line in text.splitlines():
        for h in hosts:
            if line == h + ":":
                lines[h].append("")
                break
            if line.startswith(h + ": "):
                lines[h].append(line[len(h) + 2:])
                break
        else:
            stray.append(line)
    return lines, stray


def split_run(text, hosts):
    """(each host's lines, lines without a host's prefix, the summary's rows of cells)."""
    body, marker, summary = text.partition("=== summary\n")
    lines, stray = by_host(body, hosts)
    # Cells are at least two spaces apart; a title ("err 12") has single spaces.
    rows = [re.split(r" {2,}", row.rstrip()) for row in summary.splitlines()] if marker else []
    return lines, stray, rows


class SeveralCamerasTest(unittest.TestCase):
    def test_each_camera_has_its_own_session_and_prints_as_it_would_alone(self):
        commands = ["status", "err 12", "echo one two"]
        with Camsim("camctl.several.names", "--cameras", "3") as sim:
            hosts = camera_addresses(sim, 3)
            r = run_camctl(camctl_args(hosts, sim.password_file, *commands))
            alone = [run_camctl(camctl_args([h], sim.password_file, *commands)) for h in hosts]
        self.assertEqual(r.returncode, 1, err(r))  # the camera's Error 12
        self.assertEqual(err(r), "")
        lines, stray, rows = split_run(out(r), hosts)
        self.assertEqual(stray, [], out(r))
        for i, h in enumerate(hosts):
            with self.subTest(host=h):
                self.assertIn(f"  name: cam{i + 1}", lines[h])
                # Line for line what camctl prints for that camera alone: no line of another
                # camera's in it, none cut or missing.
                self.assertEqual(alone[i].returncode, 1, err(alone[i]))
                self.assertEqual(lines[h], out(alone[i]).splitlines())
        self.assertEqual(rows[0], ["host", "connect"] + commands + ["disconnect", "exit", "ms"])
        self.assertEqual([row[0] for row in rows[1:]], hosts)
        for row in rows[1:]:
            self.assertEqual(row[1:-1], ["0", "0", "12", "0", "0", "1"], row)
            self.assertRegex(row[-1], r"^\d+$")

    def test_failing_cameras_leave_the_others_working_and_the_worst_status_wins(self):
        with Camsim("camctl.several.good", "--cameras", "2") as good, \
                Camsim("camctl.several.other_password") as other:
            first, second = camera_addresses(good, 2)
            hosts = [first, other.address, UNREACHABLE, second]
            r = run_camctl(camctl_args(hosts, good.password_file, "status", "err 3", "version"))
        self.assertEqual(r.returncode, 3, out(r) + err(r))  # no session for two of them
        lines, stray, rows = split_run(out(r), hosts)
        self.assertEqual(stray, [], out(r))
        self.assertEqual([row[0] for row in rows[1:]], hosts)
        cells = {row[0]: row[1:-1] for row in rows[1:]}
        # connect, status, err 3, version, disconnect, exit
        self.assertEqual(cells[first], ["0", "0", "3", "0", "0", "1"])
        self.assertEqual(cells[second], ["0", "0", "3", "0", "0", "1"])
        self.assertEqual(cells[other.address], ["-3", "-", "-", "-", "-", "3"])
        self.assertEqual(cells[UNREACHABLE], ["-7", "-", "-", "-", "-", "3"])
        for h in (first, second):
            self.assertIn("=== version -> 0", lines[h])
        # The failures' messages on stderr, after their camera's address.
        err_lines, err_stray = by_host(err(r), hosts)
        self.assertEqual(err_stray, [], err(r))
        self.assertIn("Error -3: ORVEL_ERROR_ARG_INVALID; Camera login failure, please double check "
                      "login info.", err_lines[other.address])
        self.assertTrue(any(line.startswith("Error -7: ORVEL_ERROR_SOCK_CONNECT")
                            for line in err_lines[UNREACHABLE]), err(r))
        self.assertEqual(err_lines[first] + err_lines[second], [])
        self.assertNotIn(good.password, out(r) + err(r))

    def test_a_failed_calls_lines_stay_together_on_a_shared_terminal(self):
        # Standard output and error into one pipe, as on a terminal: a failed call's header
        # (standard output) is followed at once by its failure (standard error), whatever the
        # other cameras print meanwhile.
        n = 8
        with Camsim("camctl.several.together", "--cameras", str(n)) as sim:
            hosts = camera_addresses(sim, n)
            r = subprocess.run([os.environ["CAMCTL"]] + camctl_args(
                hosts, sim.password_file, *["Bad"] * 6), stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, timeout=CALL_SECONDS, start_new_session=True)
        self.assertEqual(r.returncode, 1, out(r))
        lines = out(r).splitlines()
        headers = [i for i, line in enumerate(lines) if line.endswith(": === Bad -> -3")]
        self.assertEqual(len(headers), n * 6, out(r))
        for i in headers:
            host = lines[i].partition(": ")[0]
            self.assertEqual(lines[i + 1], f"{host}: camctl: Bad failed with result -3:", out(r))

    def test_piped_commands_go_to_every_camera(self):
        with Camsim("camctl.several.piped", "--cameras", "2") as sim:
            hosts = camera_addresses(sim, 2)
            r = run_camctl(camctl_args(hosts, sim.password_file),
                           stdin_text="# first\nversion\n\n.help\nerr 4\n.quit\nstatus\n")
        self.assertEqual(r.returncode, 1, err(r))  # the cameras' Error 4
        _, stray, rows = split_run(out(r), hosts)
        self.assertEqual(stray, [], out(r))
        self.assertEqual(rows[0], ["host", "connect", "version", "err 4", "disconnect", "exit", "ms"])
        for row in rows[1:]:
            self.assertEqual(row[1:-1], ["0", "0", "4", "0", "1"], row)


class HostsFileTest(unittest.TestCase):
    def test_addresses_from_files_standard_input_and_options_in_the_order_given(self):
        with Camsim("camctl.several.hosts_file", "--cameras", "3") as sim, \
                tempfile.TemporaryDirectory() as folder:
            a, b, c = camera_addresses(sim, 3)
            listing = f"# lab cameras\n\n{b}   # the second\n\t{a}\r\n   \n# {c} is away\n#{c}\n"
            path = os.path.join(folder, "cameras")
            with open(path, "w") as f:
                f.write(listing)
            cases = [
                # (case, address options, standard input, the cameras run)
                ("file", ["--hosts", path], None, [b, a]),
                ("host then file", ["--host", c, f"--hosts={path}"], None, [c, b, a]),
                ("standard input", ["--hosts", "-"], listing, [b, a]),
            ]
            for case, given, stdin_text, expected in cases:
                with self.subTest(case=case):
                    r = run_camctl(given + camctl_args([], sim.password_file, "status"),
                                   stdin_text=stdin_text)
                    self.assertEqual(r.returncode, 0, err(r))
                    lines, stray, rows = split_run(out(r), expected)
                    self.assertEqual(stray, [], out(r))
                    self.assertEqual([row[0] for row in rows[1:]], expected)
                    for h in expected:
                        self.assertIn(f"=== connect {h} as root -> 0", lines[h])

    def test_one_address_in_a_file_prints_as_one_host_does(self):
        with Camsim("camctl.several.one_in_file") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "cameras")
            with open(path, "w") as f:
                f.write(f"# the only one\n{sim.address}\n")
            from_file = run_camctl(["--hosts", path] + camctl_args([], sim.password_file, "status", "Bad"))
            from_option = run_camctl(camctl_args([sim.address], sim.password_file, "status", "Bad"))
        self.assertEqual(from_file.returncode, from_option.returncode)
        self.assertEqual(from_file.stdout, from_option.stdout)
        self.assertEqual(from_file.stderr, from_option.stderr)
        self.assertNotIn("=== summary", out(from_file))

    def test_usage_errors_exit_with_2_before_any_connection(self):
        with tempfile.TemporaryDirectory() as folder:
            def listing(name, text):
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                return path

            empty = listing("empty", "")
            comments = listing("comments", "# none yet\n\n   # really\n")
            two_words = listing("two_words", "127.0.0.1\n127.0.0.2 127.0.0.3\n")
            pair = listing("pair", "127.0.0.1\n127.0.0.2\n")
            transcript = os.path.join(folder, "t")
            record = os.path.join(folder, "r")
            run = ["--login", "root", "-c", "status"]
            cases = [
                # (case, arguments, standard input, what camctl says)
                ("missing file", ["--hosts", "/nonexistent/cameras"] + run, None,
                 "cannot read camera addresses from '/nonexistent/cameras'"),
                ("empty file", ["--hosts", empty] + run, None, f"no camera address in '{empty}'"),
                ("only comments", ["--hosts", comments] + run, None,
                 f"no camera address in '{comments}'"),
                ("two on a line", ["--hosts", two_words] + run, None,
                 f"'{two_words}' line 2: one address a line, not '127.0.0.2 127.0.0.3'"),
                ("empty standard input", ["--hosts", "-"] + run, "",
                 "no camera address in standard input"),
                ("same camera twice", ["--host", "127.0.0.2", "--hosts", pair] + run, None,
                 "camera 127.0.0.2 is given twice"),
                ("commands from standard input too", ["--hosts", "-", "--login", "root"],
                 "127.0.0.1\n",
                 "--hosts - reads the addresses from standard input: give the commands with -c or -f"),
                ("transcript", ["--hosts", pair, "--transcript", transcript] + run, None,
                 "--transcript and --record keep one camera's session; give one camera"),
                ("record", ["--host", "127.0.0.9", "--host", "127.0.0.8", "--record", record] + run,
                 None, "--transcript and --record keep one camera's session"),
                ("demo", ["--demo", "--hosts", pair], None, "--demo runs its own session"),
                ("demo", ["--demo", "--json"], None, "--demo runs its own session"),
            ]
            for case, args, stdin_text, said in cases:
                with self.subTest(case=case, args=args):
                    r = run_camctl(args, stdin_text=stdin_text, env={"CAMCTL_PASSWORD": "pw"})
                    self.assertEqual(r.returncode, 2, out(r) + err(r))
                    self.assertIn(said, err(r))
                    self.assertEqual(out(r), "")
            self.assertFalse(os.path.exists(transcript))
            self.assertFalse(os.path.exists(record))


def _as_latin1(error):
    """A byte that is not part of well-formed UTF-8 stands for the Latin-1 character of its
    value: camctl's documented rule for such bytes."""
    return "".join(chr(b) for b in error.object[error.start:error.end]), error.end


codecs.register_error("camctl-latin1", _as_latin1)


def json_lines(result):
    """Standard output as JSON objects, one a line: it must be UTF-8 and nothing else."""
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]


def recording_escape(data):
    """Bytes in the recording format's escapes (tools/recording/recording.h)."""
    text = ""
    for b in data:
        if b == 0x5C:
            text += "\\\\"
        elif b in (0x0D, 0x0A, 0x09):
            text += {0x0D: "\\r", 0x0A: "\\n", 0x09: "\\t"}[b]
        elif b < 0x20 or b >= 0x7F:
            text += f"\\x{b:02x}"
        else:
            text += chr(b)
    return text


class JsonTest(unittest.TestCase):
    def test_several_cameras_one_object_a_line_for_each_call(self):
        echo = 'echo say "hi" \\ok'
        with Camsim("camctl.several.json", "--cameras", "2") as sim:
            hosts = camera_addresses(sim, 2)
            r = run_camctl(camctl_args(hosts, sim.password_file, "status", echo, "Bad") + ["--json"])
        self.assertEqual(r.returncode, 1, err(r))
        # A failure is in its object, not repeated on stderr; no summary table.
        self.assertEqual(err(r), "")
        objects = json_lines(r)
        for i, h in enumerate(hosts):
            with self.subTest(host=h):
                mine = [o for o in objects if o["host"] == h]
                self.assertEqual([(o["call"], o.get("command"), o["result"]) for o in mine],
                                 [("connect", None, 0), ("command", "status", 0),
                                  ("command", echo, 0), ("command", "Bad", -3),
                                  ("disconnect", None, 0)])
                for o in mine:
                    keys = {"host", "call", "result", "ms", "text"} | (
                        {"command"} if o["call"] == "command" else set())
                    self.assertEqual(set(o), keys)
                    self.assertIsInstance(o["ms"], int)
                    self.assertGreaterEqual(o["ms"], 0)
                self.assertIn(f"camera name: cam{i + 1}\r\n", mine[0]["text"])
                self.assertIn(f"  name: cam{i + 1}\r\n", mine[1]["text"])
                self.assertEqual(mine[2]["text"], f'{echo}\r\nsay "hi" \\ok\r\nOK> ')
                self.assertEqual(mine[3]["text"],
                                 "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.\n")
        self.assertEqual(len(objects), 10)

    def test_text_bytes_are_escaped_by_the_documented_rule(self):
        raw = (b'say "hi" \\ back\ttab\x01\x08\x0c\x1b[1m\x7f caf\xc3\xa9 \xf0\x9f\x98\x80 '
               # not well-formed: a lone byte, a cut sequence, a surrogate, above U+10FFFF,
               # overlong forms
               b'\xff \xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 \xe0\x80\xaf \xc0\xaf \x80end')
        with tempfile.TemporaryDirectory() as folder:
            recorded = os.path.join(folder, "r.rec")
            with Camsim("camctl.json.record") as sim:
                r = run_camctl(camctl_args([sim.address], sim.password_file, "echo x") +
                               ["--record", recorded])
                self.assertEqual(r.returncode, 0, err(r))
            with open(recorded, encoding="latin-1") as f:
                text = f.read()
            self.assertIn("| x\\r\\n\n", text)
            with open(recorded, "w", encoding="latin-1") as f:
                f.write(text.replace("| x\\r\\n\n", "| " + recording_escape(raw) + "\\r\\n\n"))
            with Camsim("camctl.json.replay", "--replay", recorded) as replay:
                r = run_camctl(camctl_args([replay.address], replay.password_file, "echo x") +
                               ["--json"])
        self.assertEqual(r.returncode, 0, err(r))
        objects = json_lines(r)
        self.assertEqual([o["call"] for o in objects], ["connect", "command", "disconnect"])
        self.assertEqual(objects[1]["text"],
                         "echo x\r\n" + raw.decode("utf-8", errors="camctl-latin1") + "\r\nOK> ")
        # Only printable ASCII and well-formed UTF-8 on the line itself: every control byte
        # is escaped.
        line = r.stdout.splitlines()[1]
        self.assertFalse(any(b < 0x20 or b == 0x7F for b in line), line)
        self.assertIn(b"\\u00ff \\u00e2\\u0082 ", line)
        self.assertIn("caf\u00e9 \U0001F600".encode("utf-8"), line)

    def test_one_camera_keeps_standard_output_to_json(self):
        with Camsim("camctl.json.one") as sim:
            r = run_camctl(camctl_args([sim.address], sim.password_file, "version", "bye", "status")
                           + ["--json"])
        self.assertEqual(r.returncode, 3, err(r))  # the session ended with "status" unsent
        objects = json_lines(r)
        self.assertEqual([(o["host"], o["call"], o.get("command")) for o in objects],
                         [(sim.address, "connect", None), (sim.address, "command", "version"),
                          (sim.address, "command", "bye")])
        self.assertIn("The session ended at 'bye'; no disconnect needed.", err(r))
        self.assertIn("camctl: the session has ended; not sent: 'status'", err(r))


class SeveralInterruptTest(unittest.TestCase):
    def test_sigint_ends_every_session_after_its_call_and_the_stop_status_wins(self):
        # Each command answer comes 2 s late: SIGINT arrives while both cameras wait for
        # "status"; the unreachable camera has already failed (status 1).
        with Camsim("camctl.several.sigint", "--cameras", "2", "--scenario", "delay-command") as sim:
            cameras = camera_addresses(sim, 2)
            hosts = cameras + [UNREACHABLE]
            env = dict(os.environ)
            env.pop("CAMCTL_PASSWORD", None)
            child = subprocess.Popen([os.environ["CAMCTL"]] +
                                     camctl_args(hosts, sim.password_file, "status", "version"),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, start_new_session=True)
            try:
                seen = b""
                connected = [f"{h}: === connect {h} as root -> 0\n".encode() for h in cameras]
                while not all(c in seen for c in connected):
                    chunk = child.stdout.read1(4096)
                    self.assertTrue(chunk, seen)
                    seen += chunk
                time.sleep(1)
                child.send_signal(signal.SIGINT)
                rest, error = child.communicate(timeout=CALL_SECONDS)
            finally:
                if child.poll() is None:
                    child.kill()
                    child.wait()
        text = (seen + rest).decode("latin-1")
        error = error.decode("latin-1")
        self.assertEqual(child.returncode, 130, text + error)
        lines, stray, rows = split_run(text, hosts)
        self.assertEqual(stray, [], text)
        err_lines, _ = by_host(error, hosts)
        cells = {row[0]: row[1:-1] for row in rows[1:]}
        for h in cameras:
            with self.subTest(host=h):
                self.assertIn("=== status -> 0", lines[h])
                self.assertIn("=== disconnect -> 0", lines[h])
                self.assertIn("app_main: bye", lines[h])
                self.assertIn("camctl: interrupted; ending the session", err_lines[h])
                self.assertEqual(cells[h], ["0", "0", "-", "0", "130"])
        self.assertEqual(cells[UNREACHABLE], ["-7", "-", "-", "-", "3"])


if __name__ == "__main__":
    unittest.main()
