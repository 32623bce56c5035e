#!/usr/bin/env bash
# Fails when a ctest name in a build is longer than LIMIT characters (default 120): a table
# row must be named by its name field, not printed whole.
#   scripts/check-test-names.sh BUILD_DIR [LIMIT]
# Run after the build: the GoogleTest programs list their tests when they are built.
set -euo pipefail
build=${1:?usage: check-test-names.sh BUILD_DIR [LIMIT]}
limit=${2:-120}
names=$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
count=$(printf '%s\n' "$names" | grep -c . || true)
if [ "$count" -eq 0 ]; then
  echo "check-test-names: no tests listed in $build (not built?)" >&2
  exit 1
fi
long=$(printf '%s\n' "$names" | awk -v limit="$limit" 'length($0) > limit { print length($0) ": " $0 }')
if [ -n "$long" ]; then
  printf '%s\n' "$long"
  echo "check-test-names: names above are longer than $limit characters" >&2
  exit 1
fi
longest=$(printf '%s\n' "$names" | awk '{ if (length($0) > n) n = length($0) } END { print n }')
echo "check-test-names: $count tests in $build, longest name $longest characters (limit $limit)"
