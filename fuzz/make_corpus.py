#!/usr/bin/env python3
"""Writes the seed corpus of the two fuzz targets (fuzz/corpus/<target>/).

Seeds are camera dialogues as the simulated camera sends them, plus the awkward cases:
telnet negotiation of every kind and repeated requests, prompts split across chunks or
followed by more text on their line, password echoes, IAC IAC, sub-negotiations left open,
result and warning lines, NUL bytes, floods near the receive budget, responses longer than
the buffer, text arriving while a response is held.
Inputs that `scripts/run-fuzzers.sh --merge` folded into the corpus (named by their SHA-1)
are left in place. Input layouts are described in fuzz/telnet_harness.h. Run from anywhere:
    python3 fuzz/make_corpus.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241


def b(*values):
    return bytes(values)


def text(s):
    return s.encode("latin-1")


# The simulated camera's side of a session.
NEGOTIATION = b(IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31)
TTYPE_SEND = b(IAC, SB, 24, 1, IAC, SE)
BANNER = text("\r\nCamSim camera simulator\r\n")
LOGIN = text("login: ")
PASSWORD = text("Password: ")
MOTD = text("\r\nWelcome to the camsim camera\r\n\r\n")
SHELL = text("~ # ")
APP_START = text("app_main 3.1.4 (camsim)\r\nsensor init ... done\r\nshutter init ... done\r\n"
                 "ready\r\nOK> ")
STATUS = text("status\r\ncamera status\r\n  mode: normal\r\n  sensor: ready\r\n"
              "  temperature: 41 c\r\n  frames acquired: 0\r\nOK> ")
BYE = text("bye\r\napp_main: bye\r\n~ # ")
EXIT = text("exit\r\nlogout\r\n")

LOGIN_DIALOGUE = (NEGOTIATION + BANNER + LOGIN + TTYPE_SEND + text("root\r\n") + PASSWORD
                  + text("\r\n") + MOTD + SHELL + text("app_main\r\n") + APP_START)
FILLER = text("filler text 0123456789 abcdefghijklmnopqrstuvwxyz camsim\r\n")


def filler(n):
    return (FILLER * (n // len(FILLER) + 1))[:n]


# Flags: bit 0 ready mode, bit 1 collect after each completed response, bit 2 feed the
# processor byte by byte (else a chunk at a time, as the receive worker does).
LOGIN_MODE, READY, COLLECT, BYTEWISE = 0, 1, 2, 4


def stream(flags, lengths, payload):
    """A telnet_stream input: flags, four chunk lengths (1..256), then the bytes."""
    assert len(lengths) == 4 and all(1 <= n <= 256 for n in lengths)
    return bytes([flags] + [n - 1 for n in lengths]) + payload


WHOLE = (256, 256, 256, 256)
DRIP = (1, 1, 1, 1)
MIXED = (7, 1, 100, 256)

STREAM_SEEDS = {
    # Whole sessions.
    "session_whole_chunks": stream(LOGIN_MODE | COLLECT, WHOLE,
                                   LOGIN_DIALOGUE + STATUS + BYE + EXIT),
    "session_drip": stream(LOGIN_MODE | COLLECT, DRIP, LOGIN_DIALOGUE + STATUS),
    "session_mixed_chunks": stream(LOGIN_MODE | COLLECT, MIXED,
                                   LOGIN_DIALOGUE + STATUS + BYE + EXIT),
    "session_uncollected": stream(LOGIN_MODE, (64, 3, 200, 17),
                                  LOGIN_DIALOGUE + STATUS + text("err 7\r\nError 7: x\r\nOK> ")),
    "login_refused_twice": stream(LOGIN_MODE, WHOLE,
                                  NEGOTIATION + BANNER + LOGIN + text("root\r\n") + PASSWORD
                                  + text("\r\n\r\nLogin incorrect\r\n") + LOGIN
                                  + text("root\r\n") + PASSWORD
                                  + text("\r\n\r\nLogin incorrect\r\n") + LOGIN),
    "app_missing": stream(LOGIN_MODE, WHOLE,
                          NEGOTIATION + BANNER + LOGIN + PASSWORD + MOTD + SHELL
                          + text("app_main\r\nsh: app_main: not found\r\n~ # ")),
    # Prompts split across chunks.
    "app_prompt_split_O_K": stream(LOGIN_MODE, (8, 3, 256, 256), text("ready\r\nOK> ")),
    "login_prompt_split": stream(LOGIN_MODE, (3, 4, 256, 256), text("login: ")),
    "password_prompt_split": stream(LOGIN_MODE, (5, 5, 256, 256), text("Password: ")),
    "shell_prompt_split": stream(LOGIN_MODE, (2, 2, 256, 256), text("~ # ")),
    "ready_prompt_split": stream(READY | COLLECT, (5, 2, 256, 256), text("done\r\nOK> ")),
    "result_then_prompt_later": stream(READY, (20, 4, 256, 256),
                                       text("Error 7: bad value\r\nOK> ")),
    "iac_split_across_chunks": stream(LOGIN_MODE, (4, 1, 1, 256),
                                      text("abc") + b(IAC, DO, 24) + text("login: ")),
    # Telnet negotiation.
    "negotiation_every_verb": stream(
        READY, WHOLE,
        b(*[x for option in (1, 3, 24, 31, 0, 200, 255)
            for verb in (WILL, WONT, DO, DONT) for x in (IAC, verb, option)]) + text("OK> ")),
    "terminal_type_cycle": stream(LOGIN_MODE, (6, 6, 6, 6), TTYPE_SEND * 5 + LOGIN),
    "terminal_type_send_then_data": stream(READY | COLLECT, WHOLE,
                                           b(IAC, SB, 24, 1, 1, IAC, SE) + STATUS),
    "iac_iac_in_text": stream(READY | COLLECT, WHOLE,
                              text("ready") + b(IAC, IAC) + text("\r\nOK> ")),
    "iac_iac_inside_subneg": stream(READY, WHOLE,
                                    b(IAC, SB, 24, IAC, IAC, 1, IAC, SE) + text("OK> ")),
    "unclosed_subneg": stream(LOGIN_MODE, WHOLE,
                              NEGOTIATION + BANNER + b(IAC, SB, 24) + text("camsim") + LOGIN
                              + PASSWORD + SHELL + APP_START),
    "unclosed_subneg_ready": stream(READY, WHOLE, b(IAC, SB, 24) + text("camsim") + STATUS),
    "subneg_unknown_option": stream(READY | COLLECT, WHOLE,
                                    b(IAC, SB, 31, 0, 80, 0, 24, IAC, SE) + text("OK> ")),
    "se_without_sb": stream(READY, WHOLE, b(IAC, SE) + text("OK> ")),
    "iac_nop_storm": stream(READY | COLLECT, WHOLE, b(IAC, NOP) * 600 + STATUS),
    "iac_commands_241_to_249": stream(READY, WHOLE,
                                      b(*[x for c in range(241, 250) for x in (IAC, c)])
                                      + text("OK> ")),
    "unknown_options_by_the_hundred": stream(
        LOGIN_MODE, WHOLE,
        b(*[x for i in range(300) for x in (IAC, DO if i % 2 == 0 else WILL, 60 + (i // 2) % 180)])
        + LOGIN),
    "iac_at_end": stream(READY, WHOLE, text("OK") + b(IAC)),
    "verb_at_end": stream(READY, WHOLE, text("text") + b(IAC, WILL)),
    # Result lines, warnings, markers.
    "error_line": stream(READY | COLLECT, WHOLE, text("err 7\r\nError 7: simulated error\r\nOK> ")),
    "error_without_digit": stream(READY | COLLECT, WHOLE, text("Error: none\r\nOK> ")),
    "error_without_colon": stream(READY | COLLECT, WHOLE, text("Error none\r\nOK> ")),
    "error_three_digits": stream(READY | COLLECT, WHOLE, text("Error 123: x\r\nOK> ")),
    "warning_line": stream(READY | COLLECT, WHOLE, text("Warning 3: simulated\r\nOK> ")),
    "warnings_counted": stream(READY | COLLECT, WHOLE,
                               text("sim warning: 1\r\nsim warning: 2\r\nsim warning: 3\r\nOK> ")),
    "eng_fact_prompts": stream(READY | COLLECT, (20, 20, 256, 256),
                               text("engineering mode\r\nENG> factory mode\r\nFACT> ")),
    "sigterm": stream(READY | COLLECT, (32, 256, 256, 256),
                      text("app_main: got SIGTERM, exiting\r\n~ # ")),
    "shell_prompt_in_response": stream(READY | COLLECT, WHOLE, text("echo ~ #\r\n~ #\r\nOK> ")),
    # Ready mode: a marker inside a line is no prompt; control sequences after one are.
    "markers_inside_lines": stream(READY | COLLECT, (20, 20, 256, 256),
                                   text("echo OK> done\r\nsee FACT> here\r\nls ~ #x\r\n"
                                        "ENG>x\r\nOK> ")),
    "app_prompt_erase_line": stream(READY | COLLECT, WHOLE, text("done\r\nOK> \x1b[K")),
    "app_prompt_sequence_split": stream(READY | COLLECT, (11, 1, 1, 256),
                                        text("done\r\nOK> \x1b[K")),
    "coloured_shell_prompt_ready": stream(READY | COLLECT, WHOLE,
                                          text("bye\r\napp_main: bye\r\n\x1b[1;32m~ #\x1b[0m ")),
    "eng_prompt_cursor_query": stream(READY | COLLECT, (7, 256, 256, 256),
                                      text("Warning 2: x\r\nENG> \x1b[6n")),
    # NUL bytes.
    "nul_storm": stream(READY | COLLECT, WHOLE, bytes(1000) + STATUS),
    "nul_after_cr": stream(LOGIN_MODE | COLLECT, MIXED,
                           LOGIN_DIALOGUE.replace(b"\r", b"\r\0") + STATUS.replace(b"\r", b"\r\0")),
    "nul_only": stream(LOGIN_MODE, (256, 1, 13, 256), bytes(700)),
    # Floods around the receive budget and the buffer's end.
    "flood_near_budget": stream(READY | COLLECT, WHOLE, filler(6390) + text("OK> ")),
    "flood_past_budget": stream(LOGIN_MODE, WHOLE, filler(6600) + LOGIN_DIALOGUE),
    "buffer_full_then_prompt": stream(READY, WHOLE, filler(6396) + text("OK> ")),
    "marker_near_window_start": stream(READY | COLLECT, WHOLE,
                                       filler(100) + text("Warning 6") + filler(450)
                                       + text(": x\r\n")),
    "long_uncollected_then_short": stream(READY, WHOLE,
                                          filler(1200) + text("OK> ") + text("Error 5: y\r\n")),
    # Prompts that are not at the end of their line, and the prompt shown last.
    "login_prompt_then_text": stream(LOGIN_MODE, (8, 256, 256, 256),
                                     text("login: x") + text("y\r\nlogin: ")),
    "password_prompt_then_text": stream(LOGIN_MODE, WHOLE, text("Password: x\r\n")),
    "prompt_then_blanks_then_line_end": stream(LOGIN_MODE, WHOLE, text("login: \t \r\nroot")),
    "last_prompt_wins": stream(LOGIN_MODE, WHOLE, text("Password: \r\nlogin: ")),
    "shell_then_app_prompt_one_chunk": stream(LOGIN_MODE | COLLECT, WHOLE,
                                              SHELL + text("app_main\r\n") + APP_START),
    "app_prompt_not_at_line_end": stream(LOGIN_MODE, (12, 256, 256, 256),
                                         text("ready\r\nOK> x") + text("\r\nOK> ")),
    "prompt_split_three_ways": stream(LOGIN_MODE, (2, 2, 2, 256), text("Password: ")),
    # Terminal control sequences after a prompt: they keep it a prompt, cut off or not.
    "login_prompt_cursor_query": stream(LOGIN_MODE, WHOLE, text("login: \x1b[6n")),
    "password_prompt_cursor_query_split": stream(LOGIN_MODE, (12, 2, 256, 256),
                                                 text("Password: \x1b[6n")),
    "coloured_shell_prompt": stream(LOGIN_MODE | COLLECT, WHOLE,
                                    text("\x1b[1;32m~ #\x1b[0m ") + text("app_main\r\n")
                                    + APP_START),
    "shell_prompt_title_split": stream(LOGIN_MODE, (8, 5, 256, 256),
                                       text("~ # \x1b]0;cam\x1b\\")),
    "app_prompt_escape_split": stream(LOGIN_MODE, (12, 1, 256, 256), text("ready\r\nOK> \x1b=")),
    "malformed_sequences_after_prompts": stream(LOGIN_MODE, WHOLE,
                                                text("login: \x1b[\r\nPassword: \x1b\x01\r\n"
                                                     "~ # \x1b[1;\x80m\r\nK> \x1b]0;t\x1bx\r\n")),
    # Password echoes.
    "password_echo": stream(LOGIN_MODE | COLLECT, (10, 8, 256, 256),
                            PASSWORD + text("secret\r\n") + MOTD + SHELL + text("app_main\r\n")
                            + APP_START),
    "password_echo_split": stream(LOGIN_MODE | COLLECT, (10, 3, 3, 256),
                                  PASSWORD + text("secret\n") + MOTD + SHELL),
    "password_echo_then_prompt": stream(LOGIN_MODE, (10, 256, 256, 256),
                                        PASSWORD + text("secretK> ")),
    "password_prompt_again": stream(LOGIN_MODE, (10, 6, 10, 256),
                                    PASSWORD + text("x\r\n\r\n") + PASSWORD + text("yy\r\nz")),
    "login_dialogue_bytewise": stream(LOGIN_MODE | COLLECT | BYTEWISE, MIXED,
                                      LOGIN_DIALOGUE + STATUS + BYE),
    # Responses longer than the buffer: no budget in ready mode, what fits is kept.
    "long_response": stream(READY | COLLECT, WHOLE, filler(7000) + text("Error 5: late\r\nOK> ")),
    "long_response_error_early": stream(READY | COLLECT, WHOLE,
                                        text("Error 3: x\r\n") + filler(8000)
                                        + text("Warning 4: y\r\nOK> ")),
    "long_response_warning_late": stream(READY | COLLECT, WHOLE,
                                         filler(6500) + text("Warning -4: y\r\nOK> ") + STATUS),
    "long_response_uncollected": stream(READY, (256, 256, 100, 256),
                                        filler(6450) + text("OK> ") + text("~ # ")),
    "ready_flood_past_budget": stream(READY, WHOLE, filler(12000) + text("ENG> ")),
    # Text arriving while a response is held.
    "shell_while_held": stream(READY, (4, 256, 256, 256), text("OK> ") + text("app_main: bye\r\n~ # ")),
    "shell_split_around_collect": stream(READY, (4, 2, 2, 256), text("OK> ") + text("~ # ")),
    "shell_inside_line_while_held": stream(READY, (4, 256, 256, 256),
                                           text("OK> ") + text("echo ~ # x\r\n~ # \x1b[0m")),
    "prompt_while_held_login": stream(LOGIN_MODE, (4, 7, 256, 256),
                                      text("OK> ") + text("login: ") + text("x")),
    # Repeated negotiation requests within a session, and across one.
    "repeated_requests": stream(LOGIN_MODE, WHOLE,
                                b(IAC, WILL, 3, IAC, WILL, 3, IAC, DO, 3, IAC, DO, 3, IAC, WILL, 1,
                                  IAC, DO, 1, IAC, WILL, 1, IAC, DO, 24, IAC, DO, 24, IAC, WONT, 3,
                                  IAC, WONT, 3, IAC, DO, 31, IAC, DO, 31) + LOGIN),
    "mirroring_peer": stream(LOGIN_MODE, (3, 3, 3, 3),
                             b(IAC, WILL, 3, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DO, 3,
                               IAC, WILL, 3, IAC, DO, 1, IAC, WILL, 1)),
    "repeated_requests_new_session": stream(LOGIN_MODE, WHOLE,
                                            b(IAC, WILL, 3, IAC, DO, 1) + filler(6500)
                                            + b(IAC, WILL, 3, IAC, WILL, 3, IAC, DO, 1) + LOGIN),
    "repeated_requests_bytewise": stream(READY | BYTEWISE, DRIP,
                                         b(IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 3, IAC, DONT, 1,
                                           IAC, DONT, 1) + text("OK> ")),
}


# Recognition flags: bit 0 a completed response is held, bit 1 some of the response was not
# stored, bit 2 a password echo is being dropped, bit 3 decoy text lies past the end of the
# recognition text.
HELD, NOT_STORED, DROP_ECHO, DECOY = 1, 2, 4, 8


def recognition(cursor, warnings_before, payload, flags=0, recent_from=0):
    """A recognition input: the cursor (little endian), the warning count, the flags, where
    the recognition text starts in the text (little endian; it is at most the last 500
    bytes from there), then the text."""
    assert 985 <= warnings_before <= 1014
    return bytes([cursor & 255, cursor >> 8, warnings_before - 985, flags,
                  recent_from & 255, recent_from >> 8]) + payload


def at_end(payload, warnings_before=985, flags=0):
    return recognition(len(payload), warnings_before, payload, flags)


RECOGNITION_SEEDS = {
    "prompt": at_end(text("camera status\r\nOK> ")),
    "error_two_digits": at_end(text("Error 12: x\r\nOK> ")),
    "error_one_digit": at_end(text("Error 5: x\r\n")),
    "error_three_digits": at_end(text("Error 123: x\r\nOK> ")),
    "error_negative": at_end(text("Error -5: x\r\nOK> ")),
    "error_plus_sign": at_end(text("Error +5: x\r\nOK> ")),
    "error_sign_not_adjacent": at_end(text("Error - 5: x\r\nOK> ")),
    "error_blanks_before_colon": at_end(text("Error 42 \t: x\r\nOK> ")),
    "error_huge_number": at_end(text("Error 99999999999999999999: x\r\nOK> ")),
    "error_huge_negative": at_end(text("Error -99999999999: x\r\nOK> ")),
    "error_number_in_word": at_end(text("Error code7: x\r\nOK> ")),
    "error_no_digit": at_end(text("Error: none\r\nOK> ")),
    "error_digit_later": at_end(text("Error: none 7\r\nOK> ")),
    "error_blanks_and_sign": at_end(text("Error \t+7: x OK> ")),
    "error_sign_after_digit": at_end(text("Error 3-: x OK> ")),
    "error_without_colon_then_warning": at_end(text("Error x\r\nWarning 4: y\r\nOK> ")),
    "error_colon_lines_later": at_end(text("Error x\r\nline 8: y\r\nOK> ")),
    "warning_then_error": at_end(text("Warning 4: y\r\nError 6: z\r\nOK> ")),
    "warning_line": at_end(text("Warning 3: simulated\r\nOK> ")),
    "warnings_at_limit": at_end(text("warning: a warning: b warning: c OK> "), 999),
    "warnings_past_limit": at_end(text("warning: a OK> "), 1000),
    "warning_marker_case": at_end(text("Warning: warning:warning: OK> "), 990),
    "shell_prompt": at_end(text("app_main: bye\r\n~ # ")),
    "shell_prompt_and_app_prompt": at_end(text("OK> \r\n~ # ")),
    "sigterm": at_end(text("app_main: got SIGTERM, exiting\r\n")),
    "eng": at_end(text("engineering mode\r\nENG> ")),
    "fact": at_end(text("factory mode\r\nFACT> ")),
    "nothing_yet": at_end(text("partial response without a marker")),
    "marker_before_window": at_end(text("Error 7: early\r\n") + filler(600) + text("OK> ")),
    "marker_near_window_start": at_end(filler(100) + text("Error 7: x\r\n") + filler(470)),
    "old_text_beyond_cursor": recognition(6, 985, text("fresh Error 9: old response\r\nOK> ")),
    "nul_then_old_text": recognition(4, 985, text("abcd") + bytes(3) + text("Error 1: z")),
    # The result line only in what was received after the buffer filled.
    "error_not_stored": recognition(100, 985, filler(100) + text("Error 5: x\r\nOK> "),
                                    NOT_STORED, 100),
    "error_all_stored_recent_only": recognition(100, 985, filler(100) + text("Error 5: x\r\nOK> "),
                                                0, 100),
    "warning_stored_error_not": recognition(20, 985, text("Warning 2: a\r\n") + filler(8)
                                            + text("Error 5: x\r\nOK> "), NOT_STORED, 20),
    # Login mode: prompts where only blanks follow them on their line; the last one wins.
    "login_prompts": recognition(0, 985, text("login: Password: ~ # K>")),
    "login_prompt_then_text": at_end(text("login: root")),
    "login_prompt_then_line": at_end(text("login: \t\r\nroot")),
    "password_after_login": at_end(text("login: root\r\nPassword: ")),
    "login_after_password": at_end(text("Password: \nlogin:")),
    "shell_prompt_blanks": at_end(text("~ #\t \t")),
    "password_prompt": at_end(text("\r\nPassword: ")),
    "k_prompt": at_end(text("K> ")),
    "k_prompt_dropping_echo": at_end(text("secretK> "), flags=DROP_ECHO),
    "password_dropping_echo": at_end(text("\r\nPassword: "), flags=DROP_ECHO),
    # Terminal control sequences after a prompt, and markers inside a line.
    "login_cursor_query": at_end(text("login: \x1b[6n")),
    "coloured_shell_prompt": at_end(text("\x1b[1;32m~ #\x1b[0m ")),
    "app_prompt_erase_line": at_end(text("done\r\nOK> \x1b[K")),
    "app_prompt_cut_sequence": at_end(text("done\r\nOK> \x1b[")),
    "password_title_bel": at_end(text("Password: \x1b]0;cam\x07\r\n")),
    "k_prompt_lone_escape": at_end(text("K> \x1b")),
    "ready_markers_inside_lines": at_end(text("echo OK> x\r\nENG>y FACT>\tz\r\n")),
    "malformed_sequence": at_end(text("OK> \x1b[1\x01m\r\n")),
    "held_shell_inside_line": at_end(text("echo ~ # x\r\n"), flags=HELD),
    # Held responses: only the shell prompt, in ready mode.
    "held_shell": at_end(text("app_main: bye\r\n~ # "), flags=HELD),
    "held_app_prompt": at_end(text("Error 3: x\r\nOK> "), flags=HELD),
    "held_login": at_end(text("login: "), flags=HELD | DROP_ECHO),
    # Nothing past the recognition text's length counts.
    "decoy_after_text": at_end(text("partial"), flags=DECOY),
    "decoy_empty_text": recognition(0, 985, b"", DECOY),
    "decoy_login": at_end(text("login: ro"), flags=DECOY | HELD),
    "colons_everywhere": at_end(text(":1:22:333: ::")),
    "full_buffer": recognition(6399, 985, filler(6395) + text("OK> ")),
}


def merged(name):
    """Inputs folded in by `scripts/run-fuzzers.sh --merge` are named by their SHA-1."""
    return len(name) == 40 and all(c in "0123456789abcdef" for c in name)


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if not merged(old):
            os.remove(os.path.join(folder, old))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write("telnet_stream", STREAM_SEEDS)
write("recognition", RECOGNITION_SEEDS)
