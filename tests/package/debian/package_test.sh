#!/usr/bin/env bash
# Tests the Debian packages as a user gets them. On this machine: each package holds what it
# should (the library under its soname in the multiarch directory, the tools without a run
# path, the version of the project), dpkg-shlibdeps gave the binaries' Depends, and lintian
# finds no error and no warning. Then in a fresh Debian 12 made by debootstrap (minbase, from
# the mirror this machine's apt uses): apt-get installs the packages with only their Depends,
# camctl --demo runs, Debian's python3 imports the module and runs a session against the
# installed camsim, a C and C++ consumer builds through find_package and a C one through
# pkg-config against the installed files, and purging the packages leaves nothing of them.
#   tests/package/debian/package_test.sh --work-dir DIR DEB...
# Needs root, debootstrap and lintian (scripts/install-deps.sh). MIRROR=URL sets the mirror.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)

work=""
debs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --work-dir) work=$2; shift 2 ;;
    *) debs+=("$(realpath "$1")"); shift ;;
  esac
done
if [ -z "$work" ] || [ ${#debs[@]} -eq 0 ]; then
  echo "usage: package_test.sh --work-dir DIR DEB..." >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "package_test.sh: needs root (chroot)" >&2; exit 2; }

failures=0
ok() { echo "ok: $*"; }
failed() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect() {  # expect WHAT COMMAND...: the command's success is the check
  local what=$1; shift
  if "$@"; then ok "$what"; else failed "$what"; fi
}
started=$(date +%s)
section() { echo; echo "--- $* ($(($(date +%s) - started)) s)"; }

version=$(sed -n 's/^project(camera_control VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
major=${version%%.*}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
runtime=libcamera-control$major
packages=("$runtime" libcamera-control-dev camera-control-tools python3-camera-control)

deb_of() {  # the .deb of a package, by its control field
  local deb
  for deb in "${debs[@]}"; do
    [ "$(dpkg-deb -f "$deb" Package)" = "$1" ] && { echo "$deb"; return; }
  done
  echo "package_test.sh: no .deb of $1 among ${debs[*]}" >&2
  exit 2
}

section "contents"
# Each package's files, as dpkg-deb lists them (./usr/...); its own documents are checked for
# every package.
declare -A wanted=(
  [$runtime]=".$libdir/libcamera_control.so.$major .$libdir/libcamera_control.so.$version
    .$libdir/libcamera_sessions.so.$major .$libdir/libcamera_sessions.so.$version"
  [libcamera-control-dev]="./usr/include/camera_control.h .$libdir/libcamera_control.so
    .$libdir/pkgconfig/camera_control.pc .$libdir/cmake/camera_control/camera_controlConfig.cmake
    .$libdir/cmake/camera_control/camera_controlConfigVersion.cmake
    .$libdir/cmake/camera_control/camera_controlTargets.cmake
    ./usr/include/camera_sessions.h ./usr/include/camera_session.hpp
    .$libdir/libcamera_sessions.so .$libdir/pkgconfig/camera_sessions.pc
    .$libdir/cmake/camera_sessions/camera_sessionsConfig.cmake
    .$libdir/cmake/camera_sessions/camera_sessionsConfigVersion.cmake
    .$libdir/cmake/camera_sessions/camera_sessionsTargets.cmake"
  [camera-control-tools]="./usr/bin/camctl ./usr/bin/camsim ./usr/share/man/man1/camctl.1.gz
    ./usr/share/man/man1/camsim.1.gz"
  [python3-camera-control]="$(cd "$source_dir/python" && find camera_control -type f \
    ! -path '*/__pycache__/*' ! -name '*.py[co]' -printf './usr/lib/python3/dist-packages/%p ')"
)
for package in "${packages[@]}"; do
  deb=$(deb_of "$package")
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in ${wanted[$package]} ./usr/share/doc/$package/{copyright,changelog.gz,changelog.Debian.gz,README.md.gz}; do
    grep -qxF "$file" <<<"$listing" || failed "$package lacks $file"
  done
  stray=$(grep -vE "^\./usr/(lib/$multiarch/|lib/python3/dist-packages/|include/|bin/|share/(doc|man)/|$)" <<<"$listing" | grep -v '/$' || true)
  [ -z "$stray" ] || failed "$package holds files outside its places: $stray"
  expect "$package is version $version-1" test "$(dpkg-deb -f "$deb" Version)" = "$version-1"
done
dpkg-deb -c "$(deb_of "$runtime")" | awk '{print $6, $7, $8}' | grep '\.so'
mkdir -p "$work"
extract=$work/extract
rm -rf "$extract"
for package in "$runtime" camera-control-tools; do
  dpkg-deb -x "$(deb_of "$package")" "$extract"
done
for library in camera_control camera_sessions; do
  soname=$(objdump -p "$extract$libdir/lib$library.so.$version" | awk '$1 == "SONAME" {print $2}')
  expect "lib$library's soname is lib$library.so.$major ($soname)" \
    test "$soname" = "lib$library.so.$major"
done
for program in camctl camsim; do
  paths=$(objdump -p "$extract/usr/bin/$program" | awk '$1 == "RPATH" || $1 == "RUNPATH"')
  expect "$program has no run path ${paths}" test -z "$paths"
done
# dpkg-shlibdeps: the C and C++ runtime of the library, and libedit for camctl.
for pair in "$runtime:libc6 (>= " "$runtime:libstdc++6 (>= " "camera-control-tools:libedit2 (>= " \
            "camera-control-tools:$runtime (= $version-1)" \
            "libcamera-control-dev:$runtime (= $version-1)" \
            "python3-camera-control:$runtime (= $version-1)" "python3-camera-control:python3"; do
  package=${pair%%:*}
  depends=$(dpkg-deb -f "$(deb_of "$package")" Depends)
  expect "$package depends on ${pair#*:}...: $depends" grep -qF "${pair#*:}" <<<"$depends"
done

section "lintian"
# initial-upload-closes-no-bugs: the first entry of a package for Debian's archive closes the
# bug that announced it; these packages are not uploaded to Debian, so there is no such bug.
if lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "${debs[@]}"; then
  ok "lintian: no error, no warning"
else
  failed "lintian found errors or warnings (above)"
fi

section "a fresh Debian 12 (debootstrap --variant=minbase bookworm)"
root=$work/root
unmount_all() {
  if mountpoint -q "$root/proc"; then umount "$root/proc" || umount -l "$root/proc"; fi
}
trap unmount_all EXIT
unmount_all
rm -rf --one-file-system "$root"
mkdir -p "$work"
mirror=${MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
                     'Created-By: Packages' | awk '$2 == "bookworm" && $3 == "main" {print $1; exit}')}
mirror=${mirror:-http://deb.debian.org/debian/}
boot_started=$(date +%s)
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -20 "$work/debootstrap.log"
  echo "FAILED: debootstrap bookworm from $mirror (log: $work/debootstrap.log)"
  exit 1
fi
ok "debootstrap from $mirror in $(($(date +%s) - boot_started)) s"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/tmp/debs" "$root/tmp/test"
cp "${debs[@]}" "$root/tmp/debs/"
cp -r "$source_dir/tests/package/common.cmake" "$source_dir/tests/package/consume_find_package.cmake" \
      "$source_dir/tests/package/consume_pkg_config.cmake" "$source_dir/tests/package/consumer" \
      "$source_dir/tests/python/camsim_support.py" "$here/installed_python.py" "$root/tmp/test/"
# What is in the chroot before the packages come (the test's own files in /tmp aside).
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache \
     -o -path ./var/lib/apt -o -path ./var/log \) -prune -o -print | sort)
}
# A clean environment: only what a login shell of the chroot would have, and the address salt
# so that parallel checkouts do not share the simulated cameras' addresses.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive CAMSIM_ADDRESS_SALT="${CAMSIM_ADDRESS_SALT:-}" "$@"
}
apt_install() {  # apt_install WHAT PACKAGE-OR-DEB...
  local what=$1; shift
  if in_root apt-get install -y -q --no-install-recommends "$@" >"$work/apt.log" 2>&1; then
    ok "apt-get installs $what"
  else
    tail -30 "$work/apt.log"
    failed "apt-get installs $what"
    exit 1
  fi
}
deb_in_root() { echo "/tmp/debs/$(basename "$(deb_of "$1")")"; }

in_root apt-get update -q >"$work/apt.log" 2>&1 || { tail "$work/apt.log"; exit 1; }
# The build tools that the consumers need, so that what the packages add alone can be seen.
apt_install "the consumers' build tools" gcc g++ make cmake pkgconf
before=$(snapshot)

section "install the library and the tools"
apt_install "$runtime and camera-control-tools" \
  "$(deb_in_root "$runtime")" "$(deb_in_root camera-control-tools)"
if in_root camctl --demo >"$work/demo.log" 2>&1; then
  ok "camctl --demo from the package"
  grep -q '^=== disconnect -> 0$' "$work/demo.log" || failed "camctl --demo did not disconnect"
else
  cat "$work/demo.log"
  failed "camctl --demo from the package"
fi
expect "camsim --version says $version" grep -q "$version" <<<"$(in_root camsim --version 2>&1)"

section "install the Python module"
apt_install python3-camera-control "$(deb_in_root python3-camera-control)"
expect "Debian's python3 imports the module and runs a session" \
  in_root env CAMSIM=/usr/bin/camsim python3 /tmp/test/installed_python.py "$version"

section "install the development files; build consumers"
apt_install libcamera-control-dev "$(deb_in_root libcamera-control-dev)"
consumer_args=(-DWORK_DIR=/tmp/consumers -DCONSUMER_DIR=/tmp/test/consumer "-DLIBDIR=lib/$multiarch"
               -DVERSION="$version" "-DGENERATOR=Unix Makefiles" -DC_COMPILER=/usr/bin/cc
               -DCXX_COMPILER=/usr/bin/c++ -DSYSTEM=ON)
expect "a consumer builds and runs through find_package" \
  in_root cmake "${consumer_args[@]}" -P /tmp/test/consume_find_package.cmake
expect "a consumer builds and runs through pkg-config" \
  in_root cmake "${consumer_args[@]}" -DPKG_CONFIG=/usr/bin/pkg-config \
  -P /tmp/test/consume_pkg_config.cmake

section "purge"
# --autoremove: what came only for the packages (python3, libedit2) goes too.
if in_root apt-get purge --autoremove -y -q "${packages[@]}" >"$work/apt.log" 2>&1; then
  ok "apt-get purge ${packages[*]}"
else
  tail -30 "$work/apt.log"
  failed "apt-get purge ${packages[*]}"
fi
left=$(in_root dpkg-query -W -f '${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
       grep -v ' not-installed$' || true)
expect "dpkg knows none of the packages any more: ${left}" test -z "$left"
after=$(snapshot)
added=$(comm -13 <(echo "$before") <(echo "$after"))
removed=$(comm -23 <(echo "$before") <(echo "$after"))
expect "nothing is left of the packages: ${added}" test -z "$added"
expect "nothing that was there before is gone: ${removed}" test -z "$removed"
expect "the loader's cache forgot the library" \
  test -z "$(in_root ldconfig -p | grep camera_control || true)"

unmount_all
if [ "$failures" -eq 0 ]; then
  rm -rf --one-file-system "$root" "$extract"
  echo "Debian package test: all checks passed in $(($(date +%s) - started)) s"
  exit 0
fi
echo "Debian package test: $failures check(s) FAILED (the chroot is left in $root)"
exit 1
