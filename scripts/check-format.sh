#!/usr/bin/env bash
# Fails when a C or C++ source under src, include, tools, tests, bench or fuzz differs from
# what clang-format makes of it with the root .clang-format. --fix rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- src include tools tests bench fuzz |
                     grep -E '\.(c|cc|cpp|h|hpp)$')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 8 clang-format -i
  echo "clang-format: formatted ${#files[@]} files"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 8 clang-format --dry-run --Werror \
     2>"$report"; then
  grep -E '^[^ ].*(error|warning):' "$report" | cut -d: -f1 | sort -u | sed 's/^/unformatted: /'
  echo "clang-format: files above differ (scripts/check-format.sh --fix formats them)"
  exit 1
fi
echo "clang-format: clean (${#files[@]} files)"
