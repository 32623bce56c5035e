#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs them side by side,
# each for the same wall time on a scratch copy of its seed corpus; the committed corpus is
# never grown by a run.
#   scripts/run-fuzzers.sh [--workers N] [--keep DIR] [SECONDS]
#       SECONDS      wall time of the run, default 60 (CI); both targets run at once
#       --workers N  N workers per target (libFuzzer -jobs=N -workers=N), default 1; for a
#                    release check, e.g. --workers 4 3600
#       --keep DIR   keep each target's grown corpus in DIR/<target>/ (for --merge)
#   scripts/run-fuzzers.sh --merge DIR
#       folds the inputs in DIR/<target>/ that reach code the committed corpus does not
#       into fuzz/corpus/<target>/ (libFuzzer -merge=1 on edges alone, -use_counters=0: the
#       fewest, smallest inputs that add an edge, not every input that only runs a loop a
#       different number of times), and prints what was added
# Prints the executions of each target and the executions per second per worker. Exits
# non-zero when a target finds a crash; the crashing input is copied to
# fuzz/regressions/<target>/, where the replay test (tests/fuzz_regression) runs it in every
# build once it is committed.
set -euo pipefail

usage() {
  echo "usage: $0 [--workers N] [--keep DIR] [SECONDS]" >&2
  echo "       $0 --merge DIR" >&2
  exit 2
}

seconds=60
workers=1
keep=""
merge=""
while [ $# -gt 0 ]; do
  case "$1" in
    --workers) [ $# -ge 2 ] || usage; workers=$2; shift 2 ;;
    --keep) [ $# -ge 2 ] || usage; keep=$2; shift 2 ;;
    --merge) [ $# -ge 2 ] || usage; merge=$2; shift 2 ;;
    -h | --help) usage ;;
    *) seconds=$1; shift ;;
  esac
done
for number in "$seconds" "$workers"; do
  if ! [[ "$number" =~ ^[0-9]+$ ]] || [ "$number" -lt 1 ]; then usage; fi
done
# Folders given relative to where the script was called from.
[ -z "$keep" ] || keep=$(realpath -m "$keep")
[ -z "$merge" ] || merge=$(realpath -m "$merge")
cd "$(dirname "$0")/.."
root=$(pwd)
targets="telnet_stream recognition"
# Inputs longer than this are cut; the telnet-stream seeds reach past the 6400-byte buffer.
max_len=16384

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

files_in() { find "$1" -maxdepth 1 -type f ! -name '.*' | wc -l; }
bytes_in() { find "$1" -maxdepth 1 -type f ! -name '.*' -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

if [ -n "$merge" ]; then
  [ -d "$merge" ] || { echo "no folder $merge" >&2; exit 2; }
  merged_any=0
  for target in $targets; do
    from="$merge/$target"
    [ -d "$from" ] || continue
    merged_any=1
    committed="fuzz/corpus/$target"
    files_before=$(files_in "$committed")
    bytes_before=$(bytes_in "$committed")
    echo "=== fuzz_$target: merging $(files_in "$from") inputs from $from"
    # The committed inputs count first, so only what they do not reach is added; edges
    # only, so that the corpus stays small (hit counts would add hundreds of inputs from a
    # one-minute run).
    (cd "$scratch" && "$root/build/fuzz/fuzz/fuzz_$target" -merge=1 -use_counters=0 \
      -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 "$root/$committed" "$from" \
      >"$scratch/merge-$target.log" 2>&1) || {
      tail -n 20 "$scratch/merge-$target.log"
      echo "fuzz_$target: merge failed" >&2
      exit 1
    }
    grep -E "^MERGE-OUTER: [0-9]+ new files" "$scratch/merge-$target.log" || true
    echo "fuzz/corpus/$target: $files_before -> $(files_in "$committed") files," \
      "$bytes_before -> $(bytes_in "$committed") bytes"
  done
  [ "$merged_any" -eq 1 ] || { echo "no $merge/<target>/ folder for: $targets" >&2; exit 2; }
  echo "=== review and commit the added inputs (git status fuzz/corpus)"
  exit 0
fi

# Both targets at once, each with its workers; a generous wall-clock bound on top of
# libFuzzer's own, in case a run hangs in start-up.
echo "=== $targets: ${seconds}s, $workers worker(s) each"
declare -A pids
for target in $targets; do
  run="$scratch/$target"
  mkdir -p "$run/corpus" "$run/artifacts"
  cp fuzz/corpus/"$target"/* "$run/corpus"/
  # -entropic_scale_per_exec_time=1: inputs that run faster are mutated more often (up to
  # 30 x). Without it the telnet-stream target spends most of its time on a few inputs of
  # thousands of one-byte chunks grown from the drip seeds, at a tenth of the executions;
  # with it both targets reach more features in the same time.
  options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=4096
    -entropic_scale_per_exec_time=1 -print_final_stats=1 -artifact_prefix="$run/artifacts/")
  if [ "$workers" -gt 1 ]; then
    # Each worker logs to fuzz-<n>.log in the working folder; all share the corpus.
    options+=(-jobs="$workers" -workers="$workers")
  fi
  (cd "$run" && exec timeout --kill-after=30 $((seconds + 120)) \
    "$root/build/fuzz/fuzz/fuzz_$target" corpus "${options[@]}" >log 2>&1) &
  pids[$target]=$!
done

failed=0
for target in $targets; do
  run="$scratch/$target"
  status=0
  wait "${pids[$target]}" || status=$?
  logs=("$run/log")
  [ "$workers" -le 1 ] || logs=("$run"/fuzz-*.log)
  # Per worker: its executions and its executions per second, from the final stats.
  read -r executions rate < <(cat "${logs[@]}" | awk '
    /^stat::number_of_executed_units:/ {units += $2; n++}
    /^stat::average_exec_per_sec:/ {rates += $2}
    END {printf "%d %d\n", units, n ? rates / n : 0}')
  echo "fuzz_$target: $executions executions in ${seconds}s by $workers worker(s)," \
    "$rate per second per worker (exit $status)"
  found=$(find "$run/artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    cat "${logs[@]}" | grep -E "invariant violated|ERROR: |SUMMARY: " | head -n 20 || true
    mkdir -p fuzz/regressions/"$target"
    for input in "$run/artifacts"/*; do
      [ -f "$input" ] || continue
      cp "$input" fuzz/regressions/"$target"/
      echo "kept fuzz/regressions/$target/$(basename "$input")"
    done
    [ "$found" -ne 0 ] || tail -n 40 "${logs[0]}"
  fi
  if [ -n "$keep" ]; then
    mkdir -p "$keep/$target"
    cp "$run/corpus"/* "$keep/$target"/
    echo "kept the grown corpus ($(files_in "$run/corpus") inputs) in $keep/$target/"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "=== fuzzing found a problem; commit the kept inputs with the fix" >&2
  exit 1
fi
echo "=== fuzzing passed: $targets"
