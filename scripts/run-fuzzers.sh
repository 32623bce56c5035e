#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs each for a fixed
# time on a scratch copy of its seed corpus; the committed corpus is never grown.
#   scripts/run-fuzzers.sh [SECONDS]     default 60 seconds per target
# Prints the executions of each target. Exits non-zero when a target finds a crash; the
# crashing input is copied to fuzz/regressions/<target>/, where the replay test
# (tests/fuzz_regression) runs it in every build once it is committed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
targets="telnet_stream recognition"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
for target in $targets; do
  corpus="$scratch/$target/corpus"
  artifacts="$scratch/$target/artifacts"
  log="$scratch/$target/log"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/
  echo "=== fuzz_$target: ${seconds}s"
  status=0
  # A generous wall-clock bound on top of libFuzzer's own, in case a run hangs in start-up.
  timeout --kill-after=30 $((seconds + 120)) \
    "build/fuzz/fuzz/fuzz_$target" "$corpus" \
    -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz_$target: ${executions:-?} executions in ${seconds}s (exit $status)"
  found=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    grep -E "invariant violated|ERROR: |SUMMARY: " "$log" | head -n 20 || true
    mkdir -p fuzz/regressions/"$target"
    for input in "$artifacts"/*; do
      [ -f "$input" ] || continue
      cp "$input" fuzz/regressions/"$target"/
      echo "kept fuzz/regressions/$target/$(basename "$input")"
    done
    [ "$found" -ne 0 ] || tail -n 40 "$log"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "=== fuzzing found a problem; commit the kept inputs with the fix" >&2
  exit 1
fi
echo "=== fuzzing passed: $targets"
