"""Tests the Windows release ZIP as a user gets it: unpacks it into a fresh folder, checks that
it holds every file of the manifest, that the DLLs and programs are stripped, need only
Windows system DLLs and carry their version resources, that each DLL is under 1 MB and exports
exactly its functions (camera_control.dll the three, camera_sessions.dll the five handle
functions); then, under Wine, runs camctl.exe one-shot against camsim.exe from the ZIP and
builds MSVC-target C hosts against the ZIP's camera_control.lib and camera_sessions.lib and
headers and runs their sessions against the ZIP's DLLs and camsim.exe.

    package_test.py ZIP --manifest FILE --wine-prefix DIR --work-dir DIR

Exit code 0 when all of it passed."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

import msvc_host
import pe_file
import wine_support

DLL_LIMIT = 1 << 20
OBJDUMP = "x86_64-w64-mingw32-objdump"
# Each DLL with the functions it exports, exactly.
DLL_EXPORTS = {
    "camera_control.dll": ["_camera_connect", "_camera_cmd", "_camera_disconnect"],
    "camera_sessions.dll": ["camera_session_create", "camera_session_connect",
                            "camera_session_cmd", "camera_session_disconnect",
                            "camera_session_destroy"],
}
# The MSVC-target hosts: each links one import library.
MSVC_HOSTS = [("host.c", "camera_control.lib"), ("sessions_host.c", "camera_sessions.lib")]


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("ok: " if ok else "FAILED: ") + what, flush=True)
        if not ok:
            self.failures.append(what)


def unpack(zip_path, work_dir):
    """The ZIP's one top folder, unpacked into a fresh WORK_DIR/unpacked."""
    target = os.path.join(work_dir, "unpacked")
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(target)
    entries = os.listdir(target)
    if len(entries) != 1:
        raise SystemExit(f"FAILED: {zip_path} holds {entries}, expected one top folder")
    return os.path.join(target, entries[0])


def cmake_script(script, **definitions):
    """Runs a check script of this source tree with cmake -P; True when it passed."""
    command = ["cmake"] + [f"-D{k}={v}" for k, v in definitions.items()] + ["-P", script]
    code, _ = wine_support.run(command)
    return code == 0


def check_binaries(checks, root, version, objdump):
    binaries = sorted(os.path.join("bin", name) for name in os.listdir(os.path.join(root, "bin"))
                      if name.lower().endswith((".dll", ".exe")))
    for relative in binaries:
        path = os.path.join(root, relative)
        pe = pe_file.PeFile(path)
        debug = [name for name in pe.section_names() if name.startswith(".debug")]
        checks.expect(pe.symbol_count == 0 and not debug,
                      f"{relative} is stripped (symbols: {pe.symbol_count}, debug sections: "
                      f"{debug})")
        # camctl.exe is a host of the DLLs that ship beside it: camera_control.dll for one
        # camera, camera_sessions.dll for several.
        allowed = ("camera_control.dll;camera_sessions.dll"
                   if relative.lower() == "bin/camctl.exe" else "")
        checks.expect(cmake_script(os.path.join(wine_support.HERE, "check_imports.cmake"),
                                   FILE=path, OBJDUMP=objdump, ALSO_ALLOWED=allowed),
                      f"{relative} imports system DLLs only" +
                      (f" (and {allowed.replace(';', ', ')})" if allowed else ""))
        problems = pe_file.version_problems(path, version, "camera_control",
                                            os.path.join(root, "LICENSE"))
        checks.expect(not problems, f"{relative} carries the version resource of {version}" +
                      "".join(f"; {problem}" for problem in problems))
    for name, exports in DLL_EXPORTS.items():
        dll = os.path.join(root, "bin", name)
        size = os.path.getsize(dll)
        checks.expect(size < DLL_LIMIT, f"bin/{name} is {size} bytes, under {DLL_LIMIT}")
        checks.expect(cmake_script(os.path.join(wine_support.SOURCE_DIR, "cmake",
                                                "check_exports.cmake"),
                                   LIBRARY=dll, NM=objdump, MODE="pe", EXPECTED=",".join(exports)),
                      f"bin/{name} exports exactly {', '.join(exports)}")


def check_camctl(checks, root, prefix):
    camctl = os.path.join(root, "bin", "camctl.exe")
    camsim = os.path.join(root, "bin", "camsim.exe")
    with wine_support.WineCamsim(prefix, camsim, "package.camctl") as sim:
        code, output = wine_support.run(wine_support.wine_command(
            prefix, camctl, "--host", sim.address, "--login", "root", "--password-file",
            wine_support.windows_path(sim.password_file), "-c", "status", "-c", "err 12"))
    # 1: the camera's Error 12 (every call went through).
    checks.expect(code == 1, f"camctl.exe one-shot session ended with 1 (got {code})")
    for line in ("=== status -> 0", "=== err 12 -> 12"):
        checks.expect(line in output, f"camctl.exe printed {line!r}")


def check_msvc_hosts(checks, root, prefix, work_dir):
    for source, library in MSVC_HOSTS:
        stem = os.path.splitext(source)[0]
        host_exe = msvc_host.build_host(os.path.join(root, "lib", library),
                                        os.path.join(root, "include"),
                                        os.path.join(work_dir, "msvc_" + stem), source)
        checks.expect(msvc_host.run_session(host_exe, os.path.join(root, "bin"),
                                            os.path.join(root, "bin", "camsim.exe"), prefix,
                                            "package.msvc_" + stem),
                      f"MSVC-target host linked against lib/{library} ran its sessions")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("zip")
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--objdump", default=OBJDUMP)
    args = parser.parse_args()
    prefix = os.path.abspath(args.wine_prefix)
    work_dir = os.path.abspath(args.work_dir)

    match = re.fullmatch(r"camera_control-(\d+\.\d+\.\d+)-win64\.zip", os.path.basename(args.zip))
    if match is None:
        raise SystemExit(f"FAILED: {args.zip} is not named camera_control-VERSION-win64.zip")
    version = match.group(1)
    root = unpack(args.zip, work_dir)
    checks = Checks()
    with open(args.manifest, encoding="utf-8") as f:
        manifest = [line.strip() for line in f if line.strip()]
    for relative in manifest:
        checks.expect(os.path.isfile(os.path.join(root, relative)), f"the ZIP holds {relative}")
    if checks.failures:
        return 1
    check_binaries(checks, root, version, args.objdump)
    if "bin/camctl.exe" in manifest:
        check_camctl(checks, root, prefix)
    else:
        print("note: no camctl.exe in this build (the camctl target is not built for Windows)")
    check_msvc_hosts(checks, root, prefix, work_dir)

    if checks.failures:
        print(f"package test: {len(checks.failures)} check(s) FAILED")
        for failure in checks.failures:
            print("  " + failure)
        return 1
    print(f"package test: {os.path.basename(args.zip)} passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (subprocess.SubprocessError, OSError, RuntimeError, ValueError) as e:
        print(f"FAILED: {e}")
        sys.exit(1)
