#!/usr/bin/env bash
# A short run of every benchmark, so that they keep building and working. The figures of
# a smoke run mean little; BENCHMARKS.md says how to measure for real.
set -euo pipefail
cd "$(dirname "$0")/.."
build/default/bench/micro_bench --benchmark_min_time=0.05
build/default/bench/trace_bench --benchmark_min_time=0.05
build/default/bench/e2e_bench --commands 20 --connects 1 --idle-seconds 1 --pause-samples 5
build/default/bench/scale_bench --sessions 1,16 --commands 5 --runs 1
bench/compare --quick
