#!/usr/bin/env bash
# The layer rule (scripts/check_layers.py), the Python binding's codes against the header
# (scripts/gen_python_codes.py --check), the format (scripts/check-format.sh), then clang-tidy (its default checks) over the
# library and the tools, using the default build's compile commands. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check_layers.py
python3 scripts/gen_python_codes.py --check
./scripts/check-format.sh
build=build/default
[ -f "$build/compile_commands.json" ] || cmake --preset default >/dev/null
files=$(find src tools -name '*.cpp' ! -path '*/win32/*')
out=$(printf '%s\n' $files | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null |
      grep -E '(warning|error):' || true)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  echo "clang-tidy: findings above"
  exit 1
fi
echo "clang-tidy: clean ($(printf '%s\n' $files | wc -l) files)"
