#!/bin/sh
# Runs every benchmark program (bench_*) of a build folder, one after another.
# Usage: tools/run-benchmarks.sh [build folder]   (default: build)
set -eu
build="${1:-build}"
dir="$build/bench"
if [ ! -d "$dir" ]; then
    echo "No benchmarks in $dir: build with -DVARNOK_BENCH=ON first." >&2
    exit 1
fi
found=0
status=0
for program in "$dir"/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    found=1
    echo "== $(basename "$program")"
    "$program" --benchmark_counters_tabular=true || status=1
done
if [ "$found" -eq 0 ]; then
    echo "No benchmark programs found in $dir." >&2
    exit 1
fi
exit "$status"
