#!/usr/bin/env bash
# Cross-builds the Windows x86-64 DLL, camsim and every test with mingw-w64 and runs the
# whole suite under Wine (quiet, with a Wine prefix of its own in build/windows/wineprefix).
# Needs the Debian packages g++-mingw-w64-x86-64-posix, wine and wine64.
# JOBS=N sets the parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
started=$(date +%s)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

echo "windows suite passed in $(($(date +%s) - started)) s"
