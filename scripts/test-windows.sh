#!/usr/bin/env bash
# Cross-builds the Windows x86-64 DLL, camsim and every test with mingw-w64 and runs the
# whole suite under Wine (quiet, with a Wine prefix of its own in build/windows/wineprefix).
# Needs the Debian packages g++-mingw-w64-x86-64-posix, wine and wine64.
# JOBS=N sets the parallelism (default: the number of processors, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
started=$(date +%s)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
./scripts/check-test-names.sh build/windows
# Now and then a program under Wine ends at once, before its main() ran (no output, a few
# milliseconds): Wine's own start-up failed, not the test. So a failing test gets one more
# run here. That would also let a test that fails only now and then pass under Wine; the
# Linux suites run the same tests without reruns and would still report it.
ctest --preset windows -j "$jobs" --repeat until-pass:2

echo "windows suite passed in $(($(date +%s) - started)) s"
