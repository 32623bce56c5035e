#!/usr/bin/env bash
# Makes the Windows release ZIP, camera_control-VERSION-win64.zip: a Release cross build with
# mingw-w64 in build/windows-release (the DLL, its import libraries, camsim.exe, camctl.exe
# when built for Windows; no tests), packed by CPack with the binaries stripped
# (cmake/packaging.cmake says what goes in). Prints the ZIP's path.
#   scripts/package.sh [--test]
# --test then unpacks the ZIP into a fresh folder and tests what it holds, the programs under
# Wine (tests/windows/package_test.py). Needs what scripts/install-deps.sh installs.
# JOBS=N sets the parallelism (default: the number of processors, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."

run_test=0
case "${1:-}" in
  --test) run_test=1 ;;
  "") ;;
  *) echo "usage: scripts/package.sh [--test]" >&2; exit 2 ;;
esac

jobs=${JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
build=build/windows-release

cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DCAMERA_CONTROL_BUILD_TESTS=OFF -DCAMERA_CONTROL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
rm -f "$build"/*.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zip=$build/$name.zip
[ -f "$zip" ] || { echo "package.sh: cpack did not write $zip" >&2; exit 1; }
echo "$zip"

if [ "$run_test" = 1 ]; then
  PYTHONDONTWRITEBYTECODE=1 python3 tests/windows/package_test.py "$zip" \
    --manifest "$build/package_manifest.txt" --wine-prefix "$PWD/$build/wineprefix" \
    --work-dir "$PWD/$build/package_test"
fi
