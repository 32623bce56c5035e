#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds every configuration and runs every test:
#   lint, default (with the soak test), asan, tsan, the Windows DLL under Wine, the release
#   packages (the Windows ZIP under Wine, the Debian packages in a fresh Debian 12 chroot),
#   the fuzzers for a bounded time, and a benchmark smoke run. Each build's ctest names are
#   checked for length first (scripts/check-test-names.sh).
# SUITES="default asan" scripts/test-all.sh runs a subset
# (names: lint default soak asan tsan windows package fuzz bench).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
# Most end-to-end tests spend their time waiting for a camera: on a small machine run a few
# more of them at once than there are processors.
test_jobs=$(( jobs < 4 ? 4 : jobs ))
suites=${SUITES:-"lint default soak asan tsan windows package fuzz bench"}
started=$(date +%s)

section() { echo; echo "=== $* ($(($(date +%s) - started)) s)"; }

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

for suite in $suites; do
  case "$suite" in
    lint)
      section "lint"
      cmake --preset default >/dev/null
      ./scripts/lint.sh
      ;;
    default | asan | tsan)
      section "$suite: build"
      build_preset "$suite"
      ./scripts/check-test-names.sh "build/$suite"
      section "$suite: test"
      ctest --preset "$suite" -j "$test_jobs" -LE soak
      ;;
    soak)
      section "soak"
      build_preset default
      ctest --preset default -L soak
      ;;
    windows)
      section "windows (mingw-w64 build, tests under Wine)"
      ./scripts/test-windows.sh
      ;;
    package)
      section "package (Windows release ZIP under Wine; Debian packages in a bookworm chroot)"
      ./scripts/package.sh --test
      ;;
    fuzz)
      section "fuzz"
      ./scripts/run-fuzzers.sh "${FUZZ_SECONDS:-60}"
      ;;
    bench)
      section "bench (smoke)"
      build_preset default
      ./scripts/bench-smoke.sh
      ;;
    *)
      echo "unknown suite: $suite" >&2
      exit 2
      ;;
  esac
done
section "all suites passed: ${suites}"
