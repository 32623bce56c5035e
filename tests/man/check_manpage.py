"""Checks one manual page against its program:

    check_manpage.py --man /usr/bin/man --page camctl.1 --program path/to/camctl

man formats it without a warning; it has NAME, SYNOPSIS, DESCRIPTION, OPTIONS, EXIT STATUS,
ENVIRONMENT, FILES and EXAMPLES, in that order; every option the program's --help names
(--long, -x) is in it, and so is the version the program gives. Exit code 0 when all holds."""

import argparse
import os
import re
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
            "EXAMPLES"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--man", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    problems = []

    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    shown = subprocess.run([args.man, "--warnings", "-E", "UTF-8", "-l", args.page],
                           capture_output=True, text=True, env=env)
    if shown.returncode != 0 or shown.stderr.strip():
        problems.append(f"man --warnings: status {shown.returncode}\n{shown.stderr}")
    text = shown.stdout

    headings = [line for line in text.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
    present = [h for h in headings if h in SECTIONS]
    if present != SECTIONS:
        problems.append(f"sections {present}, expected {SECTIONS}")

    help_text = subprocess.run([args.program, "--help"], capture_output=True, text=True).stdout
    options = sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z])(?![\w-])", help_text)))
    # man shows "-" as U+2010 where it hyphenates; compare on plain minus signs.
    plain = text.replace("\u2010", "-").replace("\u2212", "-")
    for option in options:
        if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", plain):
            problems.append(f"{option} is in --help but not in the manual page")

    version = subprocess.run([args.program, "--version"], capture_output=True,
                             text=True).stdout.split()[-1]
    if version not in text:
        problems.append(f"the version {version} is not in the manual page")

    for p in problems:
        print("FAILED: " + p)
    if not problems:
        print(f"ok: {os.path.basename(args.page)}: {len(options)} options, sections in order")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
