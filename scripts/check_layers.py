#!/usr/bin/env python3
"""The library's layer rule, checked over src/ and include/. Exits 1 on any breach.

Layers, lowest first; a file may include headers of its own layer and of the layers below:

    platform < trace < telnet < control

  - Includes of the library's own headers name their layer ("telnet/context.h"); a bare or
    relative name ("context.h", "../control/x.h") is a breach.
  - Names of the control layer (its namespace `camera`, the default session defaultSession) do not
    appear below it, so that no declaration can bypass the include rule.
  - The public header include/camera_control.h includes nothing of src/. The layers above
    platform may include it for its result codes; platform, the operating-system seam, may not.
  - The control layer works on the session it is handed: only src/control/exports.cpp (which
    defines it) and src/control/default_session.h (which declares it) name the exports' default
    session, defaultSession.
  - The exported functions are defined only in src/control/exports.cpp, which alone uses
    CAMERA_CONTROL_API; the functions the header declares are the ones camera_control.def and
    camera_control.map export.
"""

from __future__ import annotations

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LAYERS = ["platform", "trace", "telnet", "control"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
PUBLIC_HEADER = "camera_control.h"
EXPORTS_FILE = "src/control/exports.cpp"
DEFAULT_SESSION_FILES = {EXPORTS_FILE, "src/control/default_session.h"}
DEFAULT_SESSION = re.compile(r"\bdefaultSession\b")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.MULTILINE)
CONTROL_NAMES = re.compile(r"\bdefaultSession\b|\bcamera::|\bnamespace\s+camera\b")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')


def code_only(text: str) -> str:
    """The text without comments and string literals (includes are read before this)."""
    return COMMENT.sub(" ", STRING.sub('""', text))


def layer_of(path: pathlib.Path) -> str | None:
    parts = path.relative_to(ROOT / "src").parts
    return parts[0] if len(parts) > 1 and parts[0] in RANK else None


def check_source(path: pathlib.Path, breaches: list[str]) -> None:
    rel = path.relative_to(ROOT).as_posix()
    layer = layer_of(path)
    if layer is None:
        breaches.append(f"{rel}: outside the layer folders ({', '.join(LAYERS)})")
        return
    text = path.read_text(encoding="utf-8", errors="replace")
    for match in INCLUDE.finditer(text):
        quoted, name = match.group(1) == '"', match.group(2)
        line = text.count("\n", 0, match.start()) + 1
        close = '"' if quoted else ">"
        where = f"{rel}:{line}: #include {match.group(1)}{name}{close}"
        top = name.split("/", 1)[0]
        if name == PUBLIC_HEADER:
            if layer == "platform":
                breaches.append(f"{where}: platform does not use the public header")
        elif top in RANK:
            if RANK[top] > RANK[layer]:
                breaches.append(f"{where}: {layer} includes the {top} layer above it")
        elif quoted:
            breaches.append(f"{where}: name the header's layer ({'/, '.join(LAYERS)}/)")
    if RANK[layer] < RANK["control"]:
        for match in CONTROL_NAMES.finditer(code_only(text)):
            line = code_only(text).count("\n", 0, match.start()) + 1
            breaches.append(f"{rel}:{line}: {layer} names the control layer ({match.group(0)})")
    elif rel not in DEFAULT_SESSION_FILES:
        for match in DEFAULT_SESSION.finditer(code_only(text)):
            line = code_only(text).count("\n", 0, match.start()) + 1
            breaches.append(f"{rel}:{line}: the default session belongs to the exports; "
                            "work on the session handed down")
    if "CAMERA_CONTROL_API" in code_only(text) and rel != EXPORTS_FILE:
        breaches.append(f"{rel}: exported functions belong in {EXPORTS_FILE}")


def check_public_header(breaches: list[str]) -> None:
    for path in sorted((ROOT / "include").rglob("*")):
        if not path.is_file():
            continue
        rel = path.relative_to(ROOT).as_posix()
        if path.name != PUBLIC_HEADER:
            breaches.append(f"{rel}: include/ holds the public header only")
            continue
        for match in INCLUDE.finditer(path.read_text(encoding="utf-8")):
            if match.group(1) == '"':
                breaches.append(f"{rel}: includes {match.group(2)}; the public header stands alone")
    for path in (ROOT / "src").rglob(PUBLIC_HEADER):
        breaches.append(f"{path.relative_to(ROOT).as_posix()}: the public header lives in include/")


def check_exports(breaches: list[str]) -> None:
    header = code_only((ROOT / "include" / PUBLIC_HEADER).read_text(encoding="utf-8"))
    declared = set(re.findall(r"\b(_camera_\w+)\s*\(", header))
    def_text = (ROOT / "src" / "camera_control.def").read_text(encoding="utf-8")
    map_text = (ROOT / "src" / "camera_control.map").read_text(encoding="utf-8")
    exports = def_text.split("EXPORTS", 1)[-1]
    in_def = set(re.findall(r"^\s*(\w+)", exports, re.MULTILINE))
    in_map = set(re.findall(r"\b(_camera_\w+)\s*;", map_text))
    exported_here = set(re.findall(r"\b(_camera_\w+)\s*\(",
                                   code_only((ROOT / EXPORTS_FILE).read_text(encoding="utf-8"))))
    for name, found in (("src/camera_control.def", in_def), ("src/camera_control.map", in_map),
                        (EXPORTS_FILE, exported_here)):
        if found != declared:
            breaches.append(f"{name}: exports {sorted(found)}, "
                            f"the header declares {sorted(declared)}")


def main() -> int:
    breaches: list[str] = []
    sources = [p for p in sorted((ROOT / "src").rglob("*")) if p.suffix in SOURCE_SUFFIXES]
    for path in sources:
        check_source(path, breaches)
    check_public_header(breaches)
    check_exports(breaches)
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"layers: {len(breaches)} breach(es) above")
        return 1
    print(f"layers: clean ({len(sources)} files; {' < '.join(LAYERS)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
