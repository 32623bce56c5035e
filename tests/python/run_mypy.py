"""Type-checks the package as its users see it: mypy --strict for Python 3.8 and later on the
package itself and on a typical script (typed_client.py), and on typed_misuse.py, where mypy
must report exactly the lines marked "# refused".

    python3 run_mypy.py CACHE_DIR    exit 0 when all of it passed, 77 (skipped) without mypy

mypy is Debian's package `mypy`, which scripts/install-deps.sh installs."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE_PARENT = HERE.parents[1] / "python"
SKIPPED = 77


def mypy_command():
    """mypy on PATH, else this interpreter's mypy module; None without either."""
    found = shutil.which("mypy")
    if found:
        return [found]
    probe = subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True)
    return [sys.executable, "-m", "mypy"] if probe.returncode == 0 else None


def run_mypy(mypy, cache, *targets):
    # The package from the source tree (MYPYPATH), not any installed copy.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    env["MYPYPATH"] = str(PACKAGE_PARENT)
    command = mypy + ["--strict", "--python-version", "3.8", "--no-color-output",
                      "--cache-dir", str(cache), *targets]
    print("+", " ".join(command), flush=True)
    done = subprocess.run(command, env=env, cwd=PACKAGE_PARENT, capture_output=True, text=True,
                          timeout=240)
    print(done.stdout + done.stderr, flush=True)
    return done


def main():
    cache = pathlib.Path(sys.argv[1])
    mypy = mypy_command()
    if mypy is None:
        print("skipped: mypy not found (Debian: apt install mypy, as scripts/install-deps.sh "
              "does)")
        return SKIPPED
    failures = []
    for targets in (["-p", "camera_control"], [str(HERE / "typed_client.py")]):
        if run_mypy(mypy, cache, *targets).returncode != 0:
            failures.append(f"{targets[-1]} is not clean under mypy --strict")

    misuse = HERE / "typed_misuse.py"
    marked = {number for number, line in enumerate(misuse.read_text().splitlines(), 1)
              if line.rstrip().endswith("# refused")}
    refused = run_mypy(mypy, cache, str(misuse))
    reported = {int(n) for n in re.findall(rf"^{re.escape(str(misuse))}:(\d+): error:",
                                           refused.stdout, re.M)}
    if not marked or reported != marked:
        failures.append(f"typed_misuse.py: mypy refused lines {sorted(reported)}, "
                        f"marked {sorted(marked)}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
