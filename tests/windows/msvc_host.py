"""Builds msvc_host/host.c (or another host of that folder, --source) as an MSVC-target
program (clang --target=x86_64-pc-windows-msvc, no C runtime, linked by lld-link against the
import library and a kernel32 import library made here) and runs it under Wine for its
sessions against camsim.exe.

    msvc_host.py --lib camera_control.lib --include DIR --dll-dir DIR --camsim camsim.exe
                 --wine-prefix DIR --work-dir DIR --name NAME [--source sessions_host.c]

DIR of --dll-dir holds the DLL; NAME picks camsim's loopback address."""

import argparse
import os
import sys

import wine_support

HOST_DIR = os.path.join(wine_support.HERE, "msvc_host")


def tool(*names):
    path = wine_support.find_tool(*names)
    if path is None:
        raise SystemExit(f"msvc_host: none of {', '.join(names)} found "
                         "(Debian: apt-get install clang lld llvm)")
    return path


def build_host(import_library, include_dir, work_dir, source="host.c"):
    """SOURCE's program in WORK_DIR, linked against IMPORT_LIBRARY; exits when a step fails."""
    os.makedirs(work_dir, exist_ok=True)
    clang = tool("clang", "clang-16", "clang-15", "clang-14")
    lld_link = tool("lld-link", "lld-link-16", "lld-link-15", "lld-link-14")
    dlltool = tool("llvm-dlltool", "llvm-dlltool-16", "llvm-dlltool-15", "llvm-dlltool-14")
    kernel32 = os.path.join(work_dir, "kernel32.lib")
    stem = os.path.splitext(source)[0]
    host_obj = os.path.join(work_dir, stem + ".obj")
    host_exe = os.path.join(work_dir, stem + ".exe")
    steps = [
        [dlltool, "-m", "i386:x86-64", "-d", os.path.join(HOST_DIR, "kernel32.def"),
         "-l", kernel32],
        # Freestanding: no C runtime and no stack probes (__chkstk comes with the runtime).
        [clang, "--target=x86_64-pc-windows-msvc", "-std=c11", "-ffreestanding",
         "-fno-builtin", "-fno-stack-protector", "-mno-stack-arg-probe", "-O2", "-Wall",
         "-Wextra", "-Werror", "-I", include_dir, "-c", os.path.join(HOST_DIR, source),
         "-o", host_obj],
        [lld_link, "/nologo", "/nodefaultlib", "/entry:hostMain", "/subsystem:console",
         f"/out:{host_exe}", host_obj, import_library, kernel32],
    ]
    for step in steps:
        code, _ = wine_support.run(step)
        if code != 0:
            raise SystemExit(f"msvc_host: building {stem}.exe failed at "
                             f"{os.path.basename(step[0])}")
    return host_exe


def run_session(host_exe, dll_dir, camsim_exe, prefix, name):
    """True when the host ran its sessions against camsim.exe and every call was as expected."""
    with wine_support.WineCamsim(prefix, camsim_exe, name) as sim:
        code, output = wine_support.run(wine_support.wine_command(
            prefix, host_exe, sim.address, wine_support.windows_path(sim.password_file),
            dll_dirs=[dll_dir]))
    return code == 0 and "msvc host: all calls as expected" in output


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("--lib", "--include", "--dll-dir", "--camsim", "--wine-prefix", "--work-dir",
                   "--name"):
        parser.add_argument(option, required=True)
    parser.add_argument("--source", default="host.c")
    args = parser.parse_args()
    for key in ("lib", "include", "dll_dir", "camsim", "wine_prefix", "work_dir"):
        setattr(args, key, os.path.abspath(getattr(args, key)))
    host_exe = build_host(args.lib, args.include, args.work_dir, args.source)
    if not run_session(host_exe, args.dll_dir, args.camsim, args.wine_prefix, args.name):
        print(f"FAILED: the MSVC-target host's sessions ({args.source})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
