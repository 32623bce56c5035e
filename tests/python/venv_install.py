"""Installs the package into a fresh virtual environment offline with the commands the
README gives for it (python3 -m venv --system-site-packages venv, then
venv/bin/pip install --no-build-isolation ./python, from a folder holding a copy of python/),
then runs venv_client.py with the environment's interpreter against camsim.

    python3 venv_install.py --check    exit 0 when this interpreter can do it offline
    python3 venv_install.py WORK_DIR   the test (exit 77: skipped, with the reason)

Environment: CAMSIM, CAMERA_CONTROL_LIBRARY, CAMERA_CONTROL_PROJECT_VERSION."""

import os
import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE_SOURCE = HERE.parents[1] / "python"
README = HERE.parents[1] / "README.md"
SKIPPED = 77

# The README's offline install, word for word ("python3" is the interpreter of the test).
README_COMMANDS = [
    "python3 -m venv --system-site-packages venv",
    "venv/bin/pip install --no-build-isolation ./python",
]


def missing_for_offline_install():
    """What this interpreter lacks to make a venv and build the package without a network."""
    missing = []
    for module in ("venv", "ensurepip", "setuptools"):
        try:
            __import__(module)
        except ImportError:
            missing.append(module)
    if "setuptools" not in missing:
        import setuptools
        version = tuple(int(p) for p in setuptools.__version__.split(".")[:2] if p.isdigit())
        if version < (61,):
            missing.append("setuptools>=61")
        elif version < (70, 1):  # older setuptools builds wheels with the wheel package
            try:
                __import__("wheel")
            except ImportError:
                missing.append("wheel")
    return missing


def run(command, env, cwd):
    print("+", " ".join(str(c) for c in command), flush=True)
    done = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=240)
    print(done.stdout, flush=True)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {command[0]} ...")


def main():
    if sys.argv[1:] == ["--check"]:
        return 1 if missing_for_offline_install() else 0
    missing = missing_for_offline_install()
    if missing:
        print(f"skipped: {sys.executable} lacks {', '.join(missing)} "
              "(Debian: python3-venv python3-pip python3-setuptools python3-wheel)")
        return SKIPPED
    readme = README.read_text(encoding="utf-8")
    unlisted = [command for command in README_COMMANDS if command not in readme]
    if unlisted:
        sys.exit(f"FAILED: README.md no longer gives {unlisted}; update README_COMMANDS")
    work = pathlib.Path(sys.argv[1])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    # A copy: building leaves build/ and *.egg-info/ in the folder it builds from.
    shutil.copytree(PACKAGE_SOURCE, work / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))

    # Making the environment and installing: no package paths of the test, no preloaded
    # sanitizer runtime, no pip configuration of the machine, no network.
    quiet = {k: v for k, v in os.environ.items()
             if k not in ("PYTHONPATH", "LD_PRELOAD") and not k.startswith("PIP_")}
    quiet.update(PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1")
    venv = work / "venv"
    for command in README_COMMANDS:
        words = command.split()
        run([sys.executable] + words[1:] if words[0] == "python3" else words, quiet, work)
    python = venv / ("Scripts/python.exe" if os.name == "nt" else "bin/python")

    # The installed package, not the source tree's: only camsim_support is on the path.
    client = dict(os.environ, PYTHONPATH=str(HERE), VENV_DIR=str(venv))
    run([python, HERE / "venv_client.py"], client, work)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
