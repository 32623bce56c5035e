#!/usr/bin/env bash
# Sets up the machine, builds, and runs the command-line client against the built-in
# simulated camera.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ -x build/default/tools/camctl/camctl ]; then
  exec build/default/tools/camctl/camctl --demo
fi
echo "camctl is not built yet; the library exports:"
nm -D --defined-only build/default/src/libcamera_control.so
