#!/bin/sh
# Long fuzzing runs, to be started by hand: each target runs until it has executed RUNS inputs
# (default 10 million) or, when MAX_TIME is set, for that many seconds. The corpus grows in
# <build dir>/fuzz-corpus/<target>/ (started from the repository's seeds) and survives between
# runs; failing inputs go to <build dir>/fuzz-artifacts/. Prints executions, time, executions per
# second and corpus size per target. Runs at low priority; start two with different targets to
# use two cores, or set FORK to the number of cores to give one slow target all of them (libFuzzer
# then fuzzes in that many worker processes and counts their executions together).
#
# Usage: [RUNS=N] [MAX_TIME=S] [FORK=N] bench/fuzz-long.sh [build dir [target...]]
#        (default: build-fuzz, every target)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
[ $# -gt 0 ] && shift
fuzz_dir="$root/tests/fuzz"
runs=${RUNS:-10000000}

CC=${CC:-clang-14} CXX=${CXX:-clang++-14} \
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZODUVAZIRU_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers -j "${JOBS:-$(nproc)}" >/dev/null

targets="$*"
[ -z "$targets" ] && targets=$(ls "$fuzz_dir/corpus")

# The sanitizer settings (stop at the first report, the leak suppressions) are built into the
# targets (cmake/ZoduvaziruSanitizers.cmake); ASAN_OPTIONS and the like can still override them.
# Long runs trade the allocation and free stacks in a report for speed: recording a stack at every
# allocation and a 256 MB quarantine cost the targets that go through Qt's file and settings code
# a third of their time. The access stack is still reported, and running the saved input again
# (fuzz_<target> <artifact>) gives the full report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}"

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
limit="-runs=$runs"
[ -n "${MAX_TIME:-}" ] && limit="-max_total_time=$MAX_TIME"
fork=""
[ -n "${FORK:-}" ] && fork="-fork=$FORK"

printf '%-14s %12s %8s %8s %8s %10s  %s\n' target executions seconds exec/s inputs bytes result
status=0
for target in $targets; do
    corpus="$build/fuzz-corpus/$target"
    mkdir -p "$corpus"
    for seed in "$fuzz_dir/corpus/$target"/*; do
        [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
    done
    dict=""
    [ -f "$fuzz_dir/$target.dict" ] && dict="-dict=$fuzz_dir/$target.dict"
    log="$build/fuzz-logs/$target.log"
    start=$(date +%s)
    result=ok
    # -max_len: longer inputs only repeat what shorter ones hold (a reply is at most 500 bytes,
    # a frame 259) and slow every run down.
    nice -n 10 "$build/tests/fuzz/fuzz_$target" $limit $fork -timeout=20 -rss_limit_mb=2560 \
        -max_len=1024 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
        $dict "$corpus" >"$log" 2>&1 || { result="FAILED, see $log"; status=1; }
    seconds=$(( $(date +%s) - start ))
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    # With workers the parent counts them all: "fuzzed for N iterations" when it stops at RUNS,
    # otherwise its last progress line "#N: cov: ...".
    if [ -n "$fork" ]; then
        executed=$(sed -n 's/^INFO: fuzzed for \([0-9]*\) iterations.*/\1/p' "$log")
        [ -n "$executed" ] || executed=$(sed -n 's/^#\([0-9]*\): .*/\1/p' "$log" | tail -n 1)
    fi
    executed=${executed:-0}
    printf '%-14s %12s %8s %8s %8s %10s  %s\n' "$target" "$executed" "$seconds" \
        "$(( executed / (seconds > 0 ? seconds : 1) ))" "$(ls "$corpus" | wc -l)" \
        "$(du -sb "$corpus" | cut -f1)" "$result"
done
exit $status
