#!/usr/bin/env python3
"""Writes python/camera_control/_codes.py from include/camera_control.h.

The header's CAMERA_RESULT_CODES table and its size constants are expanded by the C
preprocessor ($CC, else cc), so the values are the compiler's own, not a second reading of
the text. With --check nothing is written: exits 1 when the committed file differs (lint.sh).
"""

from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER_DIR = ROOT / "include"
TARGET = ROOT / "python" / "camera_control" / "_codes.py"

# Python name -> header constant.
SIZES = [
    ("MESSAGE_SIZE", "CAMERA_MESSAGE_SIZE"),
    ("TELNET_PORT", "CAMERA_TELNET_PORT"),
    ("MAX_LINE", "CAMERA_MAX_LINE"),
    ("MIN_TIMEOUT_MS", "CAMERA_MIN_TIMEOUT_MS"),
    ("INFINITE", "CAMERA_INFINITE"),
]

PROBE = """#include "camera_control.h"
#define CODE_ROW(constant, text) @row #constant constant text
CAMERA_RESULT_CODES(CODE_ROW)
""" + "".join(f"@size {python} {constant}\n" for python, constant in SIZES)

NUMBER = r"\(?\s*(-?\s*\d+)\s*\)?"
CODE = re.compile(r'@row\s+"(\w+)"\s+' + NUMBER + r'\s+"([^"]*)"')
SIZE = re.compile(r"@size\s+(\w+)\s+" + NUMBER)


def expand() -> tuple[list[tuple[str, int]], list[tuple[str, int]]]:
    compiler = os.environ.get("CC", "cc")
    out = subprocess.run([compiler, "-E", "-P", "-x", "c", "-I", str(HEADER_DIR), "-"],
                         input=PROBE, capture_output=True, text=True, check=True).stdout
    codes = [(name, int(value.replace(" ", ""))) for name, value, _ in CODE.findall(out)]
    sizes = [(name, int(value.replace(" ", ""))) for name, value in SIZE.findall(out)]
    if not codes or len(sizes) != len(SIZES):
        sys.exit("gen_python_codes: the header's table or sizes did not expand")
    return codes, sizes


def wrapped_all(names: list[str]) -> str:
    lines, line = [], "   "
    for name in names:
        item = f' "{name}",'
        if len(line) + len(item) > 95:
            lines.append(line)
            line = "   "
        line += item
    lines.append(line)
    return "\n".join(lines)


def render(codes: list[tuple[str, int]], sizes: list[tuple[str, int]]) -> str:
    names = [python for python, _ in sizes] + ["ResultCode", "RESULT_CODES"]
    names += [name for name, _ in codes]
    parts = [
        '"""The result codes and fixed sizes of include/camera_control.h.',
        "",
        "Generated from the header's CAMERA_RESULT_CODES table by scripts/gen_python_codes.py;",
        "do not edit (the lint step fails when this file and the header differ).",
        '"""',
        "",
        "from __future__ import annotations",
        "",
        "import enum",
        "from typing import Dict",
        "",
    ]
    parts += [f"{python} = {value}" for python, value in sizes]
    parts += [
        "",
        "__all__ = [",
        wrapped_all(names),
        "]",
        "",
        "",
        "class ResultCode(enum.IntEnum):",
        '    """The library\'s own result codes (CAMERA_OK and the negative CAMERA_ERR_* values).',
        "",
        "    Positive results of Camera.cmd are the camera's Error N: / Warning N: numbers and "
        "have no",
        "    member here.",
        '    """',
        "",
    ]
    parts += [f"    {name} = {value}" for name, value in codes]
    parts += ["", "",
              "# The same codes as module constants (camera_control.CAMERA_ERR_TIMEOUT, ...)."]
    parts += [f"{name} = ResultCode.{name}" for name, _ in codes]
    parts += [
        "",
        "# code -> header name, as earlier versions of this module offered it.",
        "RESULT_CODES: Dict[int, str] = {member.value: member.name for member in ResultCode}",
        "",
    ]
    return "\n".join(parts)


def main() -> int:
    text = render(*expand())
    if sys.argv[1:] == ["--check"]:
        if TARGET.read_text(encoding="utf-8") != text:
            print(f"{TARGET.relative_to(ROOT)} differs from include/camera_control.h: "
                  "run scripts/gen_python_codes.py")
            return 1
        print(f"python codes: {TARGET.relative_to(ROOT)} matches the header")
        return 0
    TARGET.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
