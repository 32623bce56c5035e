"""camctl driven as a user drives it, against the camsim executable."""

import os
import re
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from camsim_support import Camsim, write_secret_file

CALL_SECONDS = 60


def run_camctl(args, stdin_text=None, env=None):
    full_env = dict(os.environ)
    full_env.pop("CAMCTL_PASSWORD", None)
    full_env.pop("CAMERA_CONTROL_TRACE", None)
    full_env.update(env or {})
    # A session of its own: no controlling terminal, so camctl can never wait on a prompt.
    return subprocess.run([os.environ["CAMCTL"]] + args, input=(stdin_text or "").encode("latin-1"),
                          capture_output=True, env=full_env, timeout=CALL_SECONDS,
                          start_new_session=True)


def out(result):
    return result.stdout.decode("latin-1")


def err(result):
    return result.stderr.decode("latin-1")


def login_args(sim):
    return ["--host", sim.address, "--login", "root", "--password-file", sim.password_file]


class OneShotTest(unittest.TestCase):
    def test_commands_in_order_with_results_then_disconnect(self):
        with Camsim("camctl.one_shot") as sim:
            r = run_camctl(login_args(sim) + ["-c", "status", "-c", "err 12", "-c", "warn 3"])
            self.assertEqual(r.returncode, 1, err(r))  # the camera's Error 12 and Warning 3
            text = out(r)
            expected = [f"=== connect {sim.address} as root -> 0", "app_main 3.1.4 (camsim)", "OK> ",
                        "=== status -> 0", "camera status", "=== err 12 -> 12",
                        "Error 12: simulated error", "=== warn 3 -> 3", "Warning 3: simulated warning",
                        "=== disconnect -> 0", "app_main: bye"]
            positions = [text.find(e) for e in expected]
            self.assertNotIn(-1, positions, text)
            self.assertEqual(positions, sorted(positions), text)
            self.assertNotIn("\r", text)
            self.assertEqual(err(r), "")

    def test_a_failed_call_gives_non_zero_exit_and_the_library_message(self):
        with Camsim("camctl.failed_call") as sim:
            r = run_camctl(login_args(sim) + ["-c", "Status", "-c", "version"])
            self.assertEqual(r.returncode, 1)
            self.assertIn("Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.", err(r))
            # The later command and the disconnect still run.
            self.assertIn("=== version -> 0", out(r))
            self.assertIn("=== disconnect -> 0", out(r))

    def test_quit_command_ends_without_disconnect(self):
        with Camsim("camctl.quit_command") as sim:
            r = run_camctl(login_args(sim) + ["-c", "version", "-c", "bye"])
            self.assertEqual(r.returncode, 0, err(r))
            self.assertIn("Camera firmware quitted at command: bye", out(r))
            self.assertIn("The session ended at 'bye'; no disconnect needed.", out(r))
            self.assertNotIn("=== disconnect", out(r))
            self.assertEqual(err(r), "")


class SessionEndTest(unittest.TestCase):
    """Once the session is gone, camctl says so and sends nothing more (exit 3)."""

    CASES = [
        # (scenario, commands, the result that ends it, what camctl says)
        ("healthy", ["bye", "status", "err 3"], "=== bye -> 0", "the session has ended; not sent: 'status', 'err 3'"),
        ("healthy", ["sigterm", "status"], "=== sigterm -> 0", "the session has ended; not sent: 'status'"),
        ("close-command", ["status", "version", "err 3"], "=== status -> -303",
         "the session was lost at 'status' (result -303); not sent: 'version', 'err 3'"),
    ]

    def test_no_command_is_sent_after_the_session_ended(self):
        for i, (scenario, commands, ended, said) in enumerate(self.CASES):
            with self.subTest(scenario=scenario, commands=commands):
                with Camsim(f"camctl.session_end.{i}", "--scenario", scenario) as sim:
                    args = login_args(sim)
                    for c in commands:
                        args += ["-c", c]
                    r = run_camctl(args)
                self.assertEqual(r.returncode, 3, out(r) + err(r))
                self.assertIn(ended, out(r))
                self.assertIn("camctl: " + said, err(r))
                self.assertEqual(out(r).count("=== "), 2, out(r))  # connect and the one command
                self.assertNotIn("-14", out(r) + err(r))

    def test_piped_input_stops_when_the_session_is_lost(self):
        with Camsim("camctl.session_lost_piped", "--scenario", "close-command") as sim:
            r = run_camctl(login_args(sim), stdin_text="status\nversion\n")
        self.assertEqual(r.returncode, 3)
        self.assertIn("the session was lost at 'status' (result -303)", err(r))
        self.assertNotIn("=== version", out(r))


class CommandFileTest(unittest.TestCase):
    def test_file_lines_run_in_order_with_blank_and_comment_lines_skipped(self):
        with Camsim("camctl.command_file") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "commands")
            with open(path, "wb") as f:
                f.write(b"# warm-up\nstatus\n\n   \n  # indented comment\r\nerr 4\r\necho #1 \n")
            r = run_camctl(login_args(sim) + ["-c", "version", "-f", path, "--command=warn 2",
                                              f"--file={path}"])
        self.assertEqual(r.returncode, 1, err(r))  # the camera's Error 4
        results = re.findall(r"^=== (.*) -> (-?\d+)$", out(r), re.M)
        self.assertEqual([w for w, _ in results],
                         [f"connect {sim.address} as root", "version", "status", "err 4", "echo #1 ",
                          "warn 2", "status", "err 4", "echo #1 ", "disconnect"])
        self.assertIn("echo #1 \n#1", out(r))

    def test_dash_reads_the_commands_from_standard_input(self):
        with Camsim("camctl.command_file_stdin") as sim:
            r = run_camctl(login_args(sim) + ["-c", "version", "-f", "-", "-c", "status"],
                           stdin_text="# from a pipe\nerr 4\n\necho x\n")
        results = re.findall(r"^=== (.*) -> (-?\d+)$", out(r), re.M)
        self.assertEqual([w for w, _ in results],
                         [f"connect {sim.address} as root", "version", "err 4", "echo x", "status",
                          "disconnect"])
        # Standard input is read once.
        twice = run_camctl(["--host", "127.0.0.1", "--login", "root", "-f", "-", "-f", "-"])
        self.assertEqual(twice.returncode, 2)
        self.assertIn("standard input ('-') can be read once", err(twice))

    def test_a_missing_file_is_a_usage_error_before_connecting(self):
        r = run_camctl(["--host", "127.0.0.1", "--login", "root", "-f", "/nonexistent/commands"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot read commands from '/nonexistent/commands'", err(r))
        self.assertNotIn("=== connect", out(r))


class StopOnErrorTest(unittest.TestCase):
    CASES = [
        # (commands, exit status, commands that ran)
        (["status", "Bad", "version"], 1, ["status", "Bad"]),
        (["err 12", "warn 3", "version"], 1, ["err 12", "warn 3", "version"]),
    ]

    def test_stops_at_the_first_negative_result_and_disconnects(self):
        for i, (commands, code, ran) in enumerate(self.CASES):
            with self.subTest(commands=commands):
                with Camsim(f"camctl.stop_on_error.{i}") as sim:
                    args = login_args(sim) + ["--stop-on-error"]
                    for c in commands:
                        args += ["-c", c]
                    r = run_camctl(args)
                self.assertEqual(r.returncode, code, err(r))
                results = re.findall(r"^=== (.*) -> (-?\d+)$", out(r), re.M)
                self.assertEqual([w for w, _ in results[1:]], ran + ["disconnect"])
                self.assertEqual(results[-1][1], "0")

    def test_without_it_every_command_runs(self):
        with Camsim("camctl.no_stop_on_error") as sim:
            r = run_camctl(login_args(sim) + ["-c", "Bad", "-c", "version"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("=== version -> 0", out(r))


class OptionSyntaxTest(unittest.TestCase):
    def test_long_options_take_their_value_after_an_equals_sign(self):
        with Camsim("camctl.equals") as sim:
            r = run_camctl([f"--host={sim.address}", "--login=root", f"--password-file={sim.password_file}",
                            "--timeout=4000", "--command=err 5", "-cversion"])
        self.assertEqual(r.returncode, 1, err(r))  # the camera's Error 5
        self.assertIn("=== err 5 -> 5", out(r))
        self.assertIn("=== version -> 0", out(r))

    def test_double_dash_ends_the_options(self):
        with Camsim("camctl.double_dash") as sim:
            ended = run_camctl(login_args(sim) + ["-c", "version", "--"])
            refused = run_camctl(login_args(sim) + ["--", "-c", "version"])
        self.assertEqual(ended.returncode, 0, err(ended))
        self.assertIn("=== version -> 0", out(ended))
        self.assertEqual(refused.returncode, 2)
        self.assertIn("unexpected argument '-c'", err(refused))
        self.assertNotIn("=== connect", out(refused))

    USAGE_ERRORS = [
        (["--host", "127.0.0.1", "--login", "root", "--timeout=soon"], "--timeout needs milliseconds"),
        (["--host", "127.0.0.1", "--login", "root", "--timeout=99999999999"],
         "--timeout is at most 2147483647 ms, not 99999999999"),
        (["--demo=yes"], "option '--demo' takes no value"),
        (["--stop-on-error=1", "--demo"], "option '--stop-on-error' takes no value"),
        (["--host"], "option '--host' needs a value"),
        (["--hots", "127.0.0.1"], "unknown option '--hots'"),
        (["-x"], "unknown option '-x'"),
        (["--host", "127.0.0.1", "--login", "root", "status"], "unexpected argument 'status'"),
        (["--demo", "-c", "status"], "--demo runs its own session"),
        (["--login", "root"], "--host IPV4 is required"),
    ]

    def test_usage_errors_exit_with_2(self):
        for args, said in self.USAGE_ERRORS:
            with self.subTest(args=args):
                r = run_camctl(args)
                self.assertEqual(r.returncode, 2, out(r) + err(r))
                self.assertIn(said, err(r))
                self.assertEqual(out(r), "")

    def test_version_is_the_project_version(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(camera_control VERSION ([0-9.]+)", f.read()).group(1)
        r = run_camctl(["--version"])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(out(r), f"camctl (camera_control) {version}\n")


class PasswordTest(unittest.TestCase):
    def test_wrong_password_fails_with_the_library_message(self):
        with Camsim("camctl.wrong_password") as sim:
            with tempfile.TemporaryDirectory() as folder:
                wrong = write_secret_file(folder, "pw", sim.password + "x")
                r = run_camctl(["--host", sim.address, "--login", "root", "--password-file", wrong,
                                "-c", "status"])
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("ORVEL_ERROR_ARG_INVALID; Camera login failure", err(r))
            self.assertNotIn("=== status", out(r))
            self.assertNotIn(sim.password, out(r) + err(r))

    def test_password_from_the_environment(self):
        with Camsim("camctl.password_env") as sim:
            r = run_camctl(["--host", sim.address, "--login", "root", "-c", "version"],
                           env={"CAMCTL_PASSWORD": sim.password})
            self.assertEqual(r.returncode, 0, err(r))
            self.assertIn("=== version -> 0", out(r))

    def test_no_password_and_no_terminal_is_a_usage_error(self):
        r = run_camctl(["--host", "127.0.0.1", "--login", "root", "-c", "version"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("no password", err(r))

    def test_no_password_option_exists(self):
        for given in [["--password", "secret1"], ["--password=secret1"]]:
            with self.subTest(given=given):
                r = run_camctl(["--host", "127.0.0.1", "--login", "root"] + given)
                self.assertEqual(r.returncode, 2)
                self.assertIn("there is no --password option", err(r))
                self.assertNotIn("secret1", out(r) + err(r))


class InteractiveTest(unittest.TestCase):
    def test_piped_lines_are_commands_and_end_of_input_disconnects(self):
        with Camsim("camctl.piped") as sim:
            r = run_camctl(login_args(sim), stdin_text="status\n\n   \nerr 4\r\neng\nversion\n")
            self.assertEqual(r.returncode, 1, err(r))  # the camera's Error 4
            text = out(r)
            for line in ["=== status -> 0", "=== err 4 -> 4", "Error 4: simulated error",
                         "=== eng -> 0", "ENG> ", "=== version -> 0", "=== disconnect -> 0"]:
                self.assertIn(line, text)
            # Blank lines are not sent; no prompt is printed for piped input.
            self.assertEqual(text.count("=== "), 6, text)
            self.assertNotIn("camctl> ", text)

    def test_quit_line_disconnects_and_ignores_the_rest(self):
        with Camsim("camctl.quit_line") as sim:
            r = run_camctl(login_args(sim), stdin_text="version\n.quit\nstatus\n")
            self.assertEqual(r.returncode, 0, err(r))
            self.assertIn("=== disconnect -> 0", out(r))
            self.assertNotIn("=== status", out(r))


try:
    import pexpect
except ImportError:
    pexpect = None


@unittest.skipIf(pexpect is None, "python3-pexpect is not installed")
class TerminalTest(unittest.TestCase):
    def test_password_asked_without_echo_then_a_prompt_until_end_of_input(self):
        with Camsim("camctl.terminal") as sim:
            env = {k: v for k, v in os.environ.items() if k != "CAMCTL_PASSWORD"}
            child = pexpect.spawn(os.environ["CAMCTL"], ["--host", sim.address, "--login", "root"],
                                  env=env, timeout=CALL_SECONDS, encoding="latin-1")
            try:
                child.expect_exact(f"Password for root@{sim.address}: ")
                child.sendline(sim.password)
                child.expect_exact(f"=== connect {sim.address} as root -> 0")
                self.assertNotIn(sim.password, child.before)
                child.expect_exact("camctl> ")
                child.sendline("err 5")
                child.expect_exact("=== err 5 -> 5")
                child.expect_exact("camctl> ")
                child.sendeof()
                child.expect_exact("=== disconnect -> 0")
                child.expect(pexpect.EOF)
                self.assertNotIn(sim.password, child.before)
            finally:
                child.close()
            self.assertEqual(child.exitstatus, 1)  # the camera's Error 5


class ExitStatusTest(unittest.TestCase):
    """Each class of outcome has its own exit status, so that a script can tell them apart."""

    CASES = [
        # (name, scenario, extra arguments, commands, exit status)
        ("every call returned 0", "healthy", [], ["status", "version"], 0),
        ("a camera error", "healthy", [], ["err 12", "version"], 1),
        ("a camera warning", "healthy", [], ["warn 3"], 1),
        ("a command the library refuses", "healthy", [], ["Status", "version"], 1),
        ("the camera refuses the password", "refuse-password-always", [], ["status"], 3),
        ("the camera closes the session", "close-command", [], ["status", "version"], 3),
        ("a quit command with commands left", "healthy", [], ["bye", "status"], 3),
        ("a time limit below 2000", "healthy", ["--timeout", "1999"], ["status"], 2),
    ]

    def test_each_outcome_has_its_status(self):
        for i, (name, scenario, extra, commands, status) in enumerate(self.CASES):
            with self.subTest(name):
                with Camsim(f"camctl.exit_status.{i}", "--scenario", scenario) as sim:
                    args = login_args(sim) + extra
                    for c in commands:
                        args += ["-c", c]
                    r = run_camctl(args)
                self.assertEqual(r.returncode, status, out(r) + err(r))

    def test_no_camera_at_the_address_is_no_session(self):
        # A loopback address nothing listens on: the connection is refused at once.
        r = run_camctl(["--host", "127.0.0.1", "--login", "root", "-c", "status"],
                       env={"CAMCTL_PASSWORD": "anything"})
        self.assertEqual(r.returncode, 3, out(r) + err(r))
        self.assertIn("=== connect 127.0.0.1 as root -> -7", out(r))


class InterruptTest(unittest.TestCase):
    """Ctrl-C (SIGINT) or SIGTERM lets the call in progress finish, ends the session politely,
    and camctl exits with the signal's status."""

    CASES = [
        # (signal, exit status)
        (signal.SIGINT, 130),
        (signal.SIGTERM, 143),
    ]

    def test_a_signal_during_a_command_finishes_it_then_disconnects(self):
        for sig, status in self.CASES:
            with self.subTest(sig.name):
                self.check_interrupt(sig, status)

    def check_interrupt(self, sig, status):
        # Every command answer comes 2 s late: the signal arrives while the first one waits.
        with Camsim(f"camctl.interrupt.{sig.name}", "--scenario", "delay-command") as sim:
            env = dict(os.environ)
            env.pop("CAMCTL_PASSWORD", None)
            child = subprocess.Popen([os.environ["CAMCTL"]] + login_args(sim) +
                                     ["-c", "status", "-c", "version"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, start_new_session=True)
            try:
                seen = b""
                while b" -> 0\n" not in seen:  # the connect result
                    chunk = child.stdout.read1(4096)
                    self.assertTrue(chunk, seen)
                    seen += chunk
                time.sleep(1)  # the command went out 100 ms after connect; its answer is due at 2 s
                child.send_signal(sig)
                rest, error = child.communicate(timeout=CALL_SECONDS)
            finally:
                if child.poll() is None:
                    child.kill()
                    child.wait()
        text = (seen + rest).decode("latin-1")
        self.assertEqual(child.returncode, status, text + error.decode("latin-1"))
        self.assertIn("=== status -> 0", text)
        self.assertNotIn("=== version", text)
        self.assertIn("=== disconnect -> 0", text)
        self.assertIn("app_main: bye", text)
        self.assertIn("camctl: interrupted; ending the session", error.decode("latin-1"))


@unittest.skipIf(pexpect is None, "python3-pexpect is not installed")
class TerminalInterruptTest(unittest.TestCase):
    def spawn(self, args, shell_after=None):
        # The sanitizer runtime preloaded for the Python interpreter is not for the shell
        # (camctl brings its own).
        env = {k: v for k, v in os.environ.items() if k not in ("CAMCTL_PASSWORD", "LD_PRELOAD")}
        if shell_after is None:
            return pexpect.spawn(os.environ["CAMCTL"], args, env=env, timeout=CALL_SECONDS,
                                 encoding="latin-1")
        # The shell outlives camctl's Ctrl-C (it runs its trap instead of ending) and then
        # shows what camctl left of the terminal's settings.
        script = "trap 'true' INT; \"$CAMCTL\" \"$@\"; echo \"status=$?\"; " + shell_after
        return pexpect.spawn("/bin/sh", ["-c", script, "sh"] + args, env=env, timeout=CALL_SECONDS,
                             encoding="latin-1")

    def test_ctrl_c_at_the_password_prompt_restores_echo(self):
        child = self.spawn(["--host", "127.0.0.1", "--login", "root"], shell_after="stty -a")
        try:
            child.expect_exact("Password for root@127.0.0.1: ")
            child.sendintr()
            child.expect(r"status=(\d+)")
            self.assertEqual(child.match.group(1), "130")
            child.expect(pexpect.EOF)
            settings = child.before
        finally:
            child.close()
        self.assertRegex(settings, r"(^|\s)echo(\s|$)")
        self.assertNotRegex(settings, r"(^|\s)-echo(\s|$)")
        self.assertNotIn("=== connect", settings)

    # A camera that never answers a command, and a time limit of 3 s: without a bound the
    # first Ctrl-C would wait for the command's limit and then a whole limit of disconnect's.
    LIMIT_SECONDS = 3

    def interrupt_a_silent_command(self, name, second_after=None):
        """Ctrl-C once the command is waiting (and again second_after seconds later); returns
        the seconds from the last Ctrl-C to camctl's end, its status and its output."""
        with Camsim(name, "--scenario", "silent-command") as sim:
            child = self.spawn(login_args(sim) + ["--timeout", str(self.LIMIT_SECONDS * 1000),
                                                  "-c", "status"], shell_after="true")
            try:
                child.expect_exact(f"=== connect {sim.address} as root -> 0")
                time.sleep(0.5)  # "status" went out 100 ms after connect; no answer comes
                child.sendintr()
                if second_after is not None:
                    time.sleep(second_after)
                    child.sendintr()
                last = time.monotonic()
                child.expect(r"status=(\d+)")
                ended = time.monotonic() - last
                status = int(child.match.group(1))
                output = child.before
                child.expect(pexpect.EOF)
            finally:
                child.close()
        return ended, status, output

    def test_first_ctrl_c_stops_within_one_time_limit(self):
        ended, status, output = self.interrupt_a_silent_command("camctl.ctrl_c_bound")
        self.assertEqual(status, 130, output)
        # The command's own limit runs out 2.6 s after the Ctrl-C; disconnect gets what is left
        # of one limit, then camctl ends by force (1 s of slack for a loaded machine).
        self.assertLess(ended, self.LIMIT_SECONDS + 1, output)
        self.assertIn("stopping took the whole time limit; ending by force", output)

    def test_second_ctrl_c_ends_by_force_at_once(self):
        ended, status, output = self.interrupt_a_silent_command("camctl.ctrl_c_twice",
                                                                 second_after=0.3)
        self.assertEqual(status, 130, output)
        self.assertLess(ended, 1, output)
        self.assertIn("camctl: interrupted again; ending by force", output)

    def test_ctrl_c_at_the_command_prompt_disconnects_and_restores_the_terminal(self):
        with Camsim("camctl.ctrl_c_prompt") as sim:
            child = self.spawn(login_args(sim), shell_after="stty -a")
            try:
                child.expect_exact("camctl> ")
                child.sendline("version")
                child.expect_exact("=== version -> 0")
                child.expect_exact("camctl> ")
                child.sendintr()
                child.expect_exact("=== disconnect -> 0")
                child.expect(r"status=(\d+)")
                self.assertEqual(child.match.group(1), "130")
                child.expect(pexpect.EOF)
                settings = child.before
            finally:
                child.close()
        # The line editor's raw mode is undone: the terminal echoes and edits lines again.
        for flag in ["echo", "icanon"]:
            self.assertRegex(settings, rf"(^|\s){flag}(\s|$)")


class DemoTest(unittest.TestCase):
    def test_demo_shows_the_whole_road(self):
        with tempfile.TemporaryDirectory() as folder:
            transcript = os.path.join(folder, "t")
            r = run_camctl(["--demo", "--transcript", transcript])
            with open(transcript, encoding="latin-1") as f:
                log = f.read()
        self.assertEqual(r.returncode, 0, out(r) + err(r))
        text = out(r)
        for line in ["=== connect 127.", "app_main 3.1.4 (camsim)", "=== version -> 0",
                     "=== status -> 0", "=== err 12 -> 12", "Error 12: simulated error",
                     "=== warn 3 -> 3", "Warning 3: simulated warning", "=== Status -> -3",
                     "=== disconnect -> 0", "Demo complete"]:
            self.assertIn(line, text)
        self.assertIn("Invalid Camera Command", err(r))
        # The random password is in no output: the transcript masks it at connect.
        match = re.search(r"password=(\S+)", log)
        self.assertIsNotNone(match, log)
        self.assertEqual(match.group(1), "******")


class TranscriptTest(unittest.TestCase):
    def test_transcript_has_every_call_timestamped_and_no_password(self):
        with Camsim("camctl.transcript") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "transcript")
            with open(path, "w") as f:  # an existing file with a wide mode is narrowed
                f.write("old")
            os.chmod(path, 0o644)
            r = run_camctl(login_args(sim) + ["--transcript", path, "-c", "err 7", "-c", "Bad"])
            self.assertEqual(r.returncode, 1)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path, encoding="latin-1") as f:
                log = f.read()
        self.assertNotIn(sim.password, log)
        self.assertNotIn("old", log)
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"
        for pattern in [rf"{stamp} call _camera_connect ip={re.escape(sim.address)} port=23 login=root "
                        r"password=\*\*\*\*\*\* timeout=5000",
                        rf"{stamp} connect {re.escape(sim.address)} as root -> 0",
                        rf'{stamp} call _camera_cmd command="err 7" timeout=5000',
                        rf"{stamp} err 7 -> 7",
                        r"    \| Error 7: simulated error\\r\\n",
                        rf"{stamp} Bad -> -3",
                        r"    \| Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.\\n",
                        rf"{stamp} call _camera_disconnect timeout=5000",
                        rf"{stamp} disconnect -> 0"]:
            self.assertRegex(log, pattern)


class TraceTest(unittest.TestCase):
    def test_a_trace_that_cannot_be_opened_changes_nothing(self):
        with Camsim("camctl.trace_unopenable") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "no-such-folder", "trace.log")
            traced = run_camctl(login_args(sim) + ["--trace", path, "-c", "err 7", "-c", "Bad"])
            plain = run_camctl(login_args(sim) + ["-c", "err 7", "-c", "Bad"])
        self.assertEqual(traced.returncode, plain.returncode)
        self.assertEqual(out(traced).replace(sim.address, "ADDR"), out(plain).replace(sim.address, "ADDR"))
        self.assertEqual(err(traced), err(plain))
        self.assertFalse(os.path.exists(path))

    def test_trace_file_holds_the_session_and_never_the_password(self):
        with Camsim("camctl.trace_file") as sim, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "trace.log")
            saved = os.umask(0)  # the library creates it for its owner alone all the same
            try:
                r = run_camctl(login_args(sim) + ["--trace", path, "-c", "err 7"])
            finally:
                os.umask(saved)
            self.assertEqual(r.returncode, 1, err(r))  # the camera's Error 7
            self.assertTrue(os.path.exists(path), "no trace written")
            if os.name == "posix":
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path, encoding="latin-1") as f:
                log = f.read()
        self.assertNotIn(sim.password, log)
        # camctl works on the default session: s0 on each of its lines.
        for pattern in [r"\d+\.\d{6} s0 caller call _camera_connect .*password=<hidden>",
                        r"s0 caller result _camera_connect -> 0 after ", r"s0 rx     recv \d+: ",
                        r"s0 tx     send <hidden>", r"s0 caller result _camera_cmd -> 7 after ",
                        r"s0 caller result _camera_disconnect -> 0 after "]:
            self.assertRegex(log, pattern)


class RecordReplayTest(unittest.TestCase):
    COMMANDS = ["status", "err 12", "warn 3", "echo two  spaces ", "eng", "status", "normal",
                "err 12", "Bad", "version"]

    def session(self, sim, record_path):
        args = login_args(sim) + ["--record", record_path]
        for c in self.COMMANDS:
            args += ["-c", c]
        return run_camctl(args)

    def test_replay_gives_the_same_texts_and_codes(self):
        with tempfile.TemporaryDirectory() as folder:
            first = os.path.join(folder, "first.rec")
            second = os.path.join(folder, "second.rec")
            with Camsim("camctl.record") as sim:
                recorded = self.session(sim, first)
            self.assertEqual(recorded.returncode, 1)  # "Bad" is refused by the library
            self.assertEqual(stat.S_IMODE(os.stat(first).st_mode), 0o600)
            with Camsim("camctl.replay", "--replay", first) as replay:
                replayed = self.session(replay, second)
            with open(first, encoding="latin-1") as f:
                first_text = f.read()
            with open(second, encoding="latin-1") as f:
                second_text = f.read()
        self.assertEqual(replayed.returncode, recorded.returncode, err(replayed))
        self.assertEqual(second_text, first_text)
        # Same texts and codes on the terminal (only the address differs).
        self.assertEqual(out(replayed).replace(replay.address, "ADDR"),
                         out(recorded).replace(sim.address, "ADDR"))
        self.assertEqual(err(replayed), err(recorded))
        self.assertTrue(first_text.startswith("camctl-recording 1\n"))
        self.assertIn("cmd 12 err 12\n| err 12\\r\\n\n| Error 12: simulated error\\r\\n\n| OK>\\x20\n",
                      first_text)
        self.assertIn("cmd -3 Bad\n! Error -3:", first_text)
        self.assertIn("disconnect 0\n| bye\\r\\n\n", first_text)
        self.assertNotIn(sim.password, first_text)

    def test_replay_answers_an_unknown_line_with_an_error(self):
        with tempfile.TemporaryDirectory() as folder:
            rec = os.path.join(folder, "r.rec")
            with Camsim("camctl.record_short") as sim:
                self.assertEqual(run_camctl(login_args(sim) + ["--record", rec, "-c", "eng"]).returncode, 0)
            with Camsim("camctl.replay_unknown", "--replay", rec) as replay:
                r = run_camctl(login_args(replay) + ["-c", "eng", "-c", "status", "-c", "eng"])
        self.assertEqual(r.returncode, 1, err(r))  # "Error 1: not in recording"
        text = out(r)
        self.assertIn("=== status -> 1\nstatus\nError 1: not in recording\nENG> \n", text)
        # A line seen again falls back to its first recorded answer.
        self.assertEqual(text.count("=== eng -> 0\neng\nengineering mode\nENG> \n"), 2, text)

    def test_replay_checks_the_password(self):
        with tempfile.TemporaryDirectory() as folder:
            rec = os.path.join(folder, "r.rec")
            with Camsim("camctl.record_pw") as sim:
                self.assertEqual(run_camctl(login_args(sim) + ["--record", rec]).returncode, 0)
            with Camsim("camctl.replay_pw", "--replay", rec) as replay:
                wrong = write_secret_file(folder, "wrong", replay.password + "x")
                r = run_camctl(["--host", replay.address, "--login", "root", "--password-file", wrong])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("Camera login failure", err(r))


class HelpTest(unittest.TestCase):
    def test_help_names_every_option(self):
        r = run_camctl(["--help"])
        self.assertEqual(r.returncode, 0)
        for option in ["--host", "--login", "--password-file", "CAMCTL_PASSWORD", "--timeout", "-c ",
                       "--transcript", "--record", "--trace", "--demo", "--help", ".quit", "-f, --file",
                       "--stop-on-error", "--version", "--opt=VALUE", "130"]:
            self.assertIn(option, out(r))


if __name__ == "__main__":
    unittest.main()
