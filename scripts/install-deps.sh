#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project.
# Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev
  clang clang-tidy clang-format libclang-rt-14-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine wine64
  lld llvm mono-mcs mono-runtime
  python3 python3-pexpect expect
  python3-venv python3-pip python3-setuptools python3-wheel mypy
  socat inetutils-telnetd busybox-static
  libedit-dev
  procps iproute2 util-linux
  dpkg-dev file lintian debootstrap man-db gdb
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
# Node and npm for bench/compare's telnet-client peer: Debian's nodejs and npm, unless the
# commands are there already (a nodejs package from elsewhere brings its own npm and
# conflicts with Debian's).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "missing packages and not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
