#!/bin/sh
# Runs every fuzzer of a fuzz build for a set time, one after the other.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# Each fuzzer starts from its seed corpus in fuzz/corpus/<name>/ (read only) and writes the
# new inputs it finds to BUILD_DIR/fuzz-work/corpus/<name>/; an input that breaks the code is
# saved as BUILD_DIR/fuzz-work/artifacts/<name>-crash-... and makes the script fail at the end.
set -eu
build=${1:?build folder}
seconds=${2:-60}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
root=$(cd "$(dirname "$0")/.." && pwd)
list="$build/fuzz/fuzz-targets.txt"
work="$build/fuzz-work"
[ -f "$list" ] || { echo "no $list: configure $build with VARNOK_FUZZ=ON" >&2; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=""
while read -r name max_len; do
    [ -n "$name" ] || continue
    if [ $# -gt 0 ]; then
        case " $* " in *" $name "*) ;; *) continue ;; esac
    fi
    mkdir -p "$work/corpus/$name" "$work/artifacts" "$work/logs"
    echo "== fuzz_$name for ${seconds}s (max_len $max_len)"
    if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/$name-" \
        "$work/corpus/$name" "$root/fuzz/corpus/$name" >"$work/logs/$name.log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/logs/$name.log" || true
    else
        echo "fuzz_$name FOUND A FAULT: see $work/logs/$name.log and $work/artifacts/" >&2
        failed="$failed $name"
    fi
done <"$list"

if [ -n "$failed" ]; then
    echo "Faults found by:$failed" >&2
    exit 1
fi
