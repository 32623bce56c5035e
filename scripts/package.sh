#!/usr/bin/env bash
# Makes the release packages with CPack and prints their paths:
#   zip  the Windows release ZIP, camera_control-VERSION-win64.zip: a Release cross build with
#        mingw-w64 in build/windows-release (the DLL, its import libraries, camsim.exe,
#        camctl.exe when built for Windows; no tests), the binaries stripped
#        (cmake/packaging.cmake says what goes in);
#   deb  the Debian packages libcamera-control1, libcamera-control-dev, camera-control-tools and
#        python3-camera-control: a Release build for /usr in build/debian-release with Debian's
#        build flags (cmake/debian_package.cmake says what goes in).
#   scripts/package.sh [--test] [zip|deb]...      (default: both)
# --test then tests what each holds: the ZIP from a fresh unpack, the programs under Wine
# (tests/windows/package_test.py); the .debs with lintian and installed into a fresh Debian 12
# chroot (tests/package/debian/package_test.sh). Needs what scripts/install-deps.sh installs.
# JOBS=N sets the parallelism (default: the number of processors, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."

run_test=0
kinds=()
usage() { echo "usage: scripts/package.sh [--test] [zip|deb]..." >&2; exit 2; }
for arg in "$@"; do
  case "$arg" in
    --test) run_test=1 ;;
    zip | deb) kinds+=("$arg") ;;
    *) usage ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(zip deb)

jobs=${JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}

make_zip() {
  local build=build/windows-release
  cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DCAMERA_CONTROL_BUILD_TESTS=OFF -DCAMERA_CONTROL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs"

  local name zip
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
}

make_deb() {
  local build=build/debian-release
  # Debian's flags (hardening, optimisation); CMake reads no CPPFLAGS, so they join the others.
  local cflags cxxflags cppflags ldflags
  cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  cflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
  cxxflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DCAMERA_CONTROL_DEBIAN_PACKAGE=ON \
        -DCAMERA_CONTROL_BUILD_TESTS=OFF -DCAMERA_CONTROL_BUILD_BENCH=OFF \
        "-DCMAKE_C_FLAGS=$cppflags $cflags" "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" >/dev/null
  cmake --build "$build" -j "$jobs"
  (cd "$build" && cpack -G DEB >/dev/null)
  local debs=("$build"/*.deb)
  if [ ${#debs[@]} -ne 4 ] || [ ! -f "${debs[0]}" ]; then
    echo "package.sh: cpack did not write the four .deb files in $build" >&2
    exit 1
  fi
  printf '%s\n' "${debs[@]}"

  if [ "$run_test" = 1 ]; then
    tests/package/debian/package_test.sh --work-dir "$PWD/$build/package_test" "${debs[@]}"
  fi
}

for kind in "${kinds[@]}"; do
  "make_$kind"
done
