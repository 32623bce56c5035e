#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds every configuration and runs every test.
#   scripts/test-all.sh            all suites
#   SUITES="default asan" scripts/test-all.sh   a subset
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
suites=${SUITES:-"default asan tsan"}

run_preset() {
  local preset=$1
  echo "=== ${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
}

for suite in $suites; do
  run_preset "$suite"
done
echo "=== all suites passed: ${suites}"
