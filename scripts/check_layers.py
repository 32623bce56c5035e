#!/usr/bin/env python3
"""The library's layer rule, checked over src/ and include/. Exits 1 on any breach.

Layers, lowest first; a file may include headers of its own layer and of the layers below:

    platform < trace < telnet < control

The build enforces the include rule itself (src/CMakeLists.txt): each layer is a target whose
sources see only the include folders of their own layer and of the layers below. These checks
are a second guard, with the rules the compiler cannot see:

  - A layer's headers live in its include folder, src/<layer>/include/<layer>/, its sources
    beside it in src/<layer>/; a header anywhere else is out of the include rule's reach.
  - Includes of the library's own headers name their layer ("telnet/context.h"); a bare or
    relative name ("context.h", "../control/x.h") is a breach.
  - Names of the control layer (its namespace `camera`, the default session defaultSession) do not
    appear below it, so that no declaration can bypass the include rule.
  - The public headers in include/ include nothing of src/: camera_control.h stands alone,
    camera_sessions.h includes only camera_control.h, and the C++ wrapper camera_session.hpp
    only camera_sessions.h. The layers above platform may include them (for the result codes,
    and the handle type); platform, the operating-system seam, may not.
  - The control layer works on the session it is handed: only src/control/exports.cpp (which
    defines it) and src/control/include/control/default_session.h (which declares it) name the
    exports' default session, defaultSession.
  - Each shared library's exported functions are defined only in its exports file, which alone
    uses its export macro: camera_control's in src/control/exports.cpp (CAMERA_CONTROL_API),
    camera_sessions' in src/control/handle_exports.cpp (CAMERA_SESSIONS_API). The functions each
    header declares are the ones its library's .def and .map export.
"""

from __future__ import annotations

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LAYERS = ["platform", "trace", "telnet", "control"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
# Each public header, with the public headers it may include.
PUBLIC_HEADERS = {
    "camera_control.h": set(),
    "camera_sessions.h": {"camera_control.h"},
    "camera_session.hpp": {"camera_sessions.h"},
}
EXPORTS_FILE = "src/control/exports.cpp"


class Library:
    def __init__(self, name, header, exports_file, macro, prefix):
        self.name, self.header, self.exports_file = name, header, exports_file
        self.macro, self.function = macro, re.compile(r"\b(" + prefix + r"\w+)\s*\(")
        self.symbol = re.compile(r"\b(" + prefix + r"\w+)\s*;")


LIBRARIES = [
    Library("camera_control", "camera_control.h", EXPORTS_FILE, "CAMERA_CONTROL_API", "_camera_"),
    Library("camera_sessions", "camera_sessions.h", "src/control/handle_exports.cpp",
            "CAMERA_SESSIONS_API", "camera_session_"),
]
DEFAULT_SESSION_FILES = {EXPORTS_FILE, "src/control/include/control/default_session.h"}
DEFAULT_SESSION = re.compile(r"\bdefaultSession\b")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}
HEADER_SUFFIXES = {".h", ".hpp"}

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
    if path.suffix in HEADER_SUFFIXES:
        folder = ROOT / "src" / layer / "include" / layer
        if folder not in path.parents:
            breaches.append(f"{rel}: the {layer} layer's headers live in "
                            f"{folder.relative_to(ROOT).as_posix()}/")
    text = path.read_text(encoding="utf-8", errors="replace")
    for match in INCLUDE.finditer(text):
        quoted, name = match.group(1) == '"', match.group(2)
        line = text.count("\n", 0, match.start()) + 1
        close = '"' if quoted else ">"
        where = f"{rel}:{line}: #include {match.group(1)}{name}{close}"
        top = name.split("/", 1)[0]
        if name in PUBLIC_HEADERS:
            if layer == "platform":
                breaches.append(f"{where}: platform does not use the public headers")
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
    for library in LIBRARIES:
        if library.macro in code_only(text) and rel != library.exports_file:
            breaches.append(f"{rel}: {library.name}'s exported functions belong in "
                            f"{library.exports_file}")


def check_public_header(breaches: list[str]) -> None:
    for path in sorted((ROOT / "include").rglob("*")):
        if not path.is_file():
            continue
        rel = path.relative_to(ROOT).as_posix()
        if path.name not in PUBLIC_HEADERS:
            breaches.append(f"{rel}: include/ holds the public headers only")
            continue
        allowed = PUBLIC_HEADERS[path.name]
        for match in INCLUDE.finditer(path.read_text(encoding="utf-8")):
            if match.group(1) == '"' and match.group(2) not in allowed:
                breaches.append(f"{rel}: includes {match.group(2)}; it may include only "
                                f"{sorted(allowed) or 'standard headers'}")
    for header in PUBLIC_HEADERS:
        for path in (ROOT / "src").rglob(header):
            breaches.append(f"{path.relative_to(ROOT).as_posix()}: the public headers live in "
                            "include/")


def check_exports(library: Library, breaches: list[str]) -> None:
    header = code_only((ROOT / "include" / library.header).read_text(encoding="utf-8"))
    declared = set(library.function.findall(header))
    def_name, map_name = f"src/{library.name}.def", f"src/{library.name}.map"
    def_text = (ROOT / def_name).read_text(encoding="utf-8")
    map_text = (ROOT / map_name).read_text(encoding="utf-8")
    exports = def_text.split("EXPORTS", 1)[-1]
    in_def = set(re.findall(r"^\s*(\w+)", exports, re.MULTILINE))
    in_map = set(library.symbol.findall(map_text))
    exports_code = code_only((ROOT / library.exports_file).read_text(encoding="utf-8"))
    exported_here = set(library.function.findall(exports_code))
    for name, found in ((def_name, in_def), (map_name, in_map),
                        (library.exports_file, exported_here)):
        if found != declared:
            breaches.append(f"{name}: exports {sorted(found)}, "
                            f"{library.header} declares {sorted(declared)}")


def main() -> int:
    breaches: list[str] = []
    sources = [p for p in sorted((ROOT / "src").rglob("*")) if p.suffix in SOURCE_SUFFIXES]
    for path in sources:
        check_source(path, breaches)
    check_public_header(breaches)
    for library in LIBRARIES:
        check_exports(library, breaches)
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"layers: {len(breaches)} breach(es) above")
        return 1
    print(f"layers: clean ({len(sources)} files; {' < '.join(LAYERS)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
