#!/bin/sh
# Builds the fuzz targets (clang-14 with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each one for a short while from its seeds. Fails on any crash, sanitizer report, leak,
# broken check or hang. The seeds are copied to a temporary folder first, so nothing the runs find
# is written into the repository; a failing input is kept under <build dir>/fuzz-artifacts/.
#
# Usage: scripts/fuzz-smoke.sh [build dir [seconds per target]]
#        (defaults: build-fuzz, 15; JOBS: parallel build jobs and targets run at a time)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-15}
jobs=${JOBS:-$(nproc)}
case $seconds in
    '' | *[!0-9]* | 0) echo "fuzz-smoke: seconds per target must be a positive number" >&2; exit 2 ;;
esac
fuzz_dir="$root/tests/fuzz"

if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/CMakeCache.txt"; then
    echo "fuzz-smoke: $build was configured with another compiler than clang; use a fresh build dir" >&2
    exit 1
fi
CC=${CC:-clang-14} CXX=${CXX:-clang++-14} \
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZODUVAZIRU_FUZZ=ON \
    -DZODUVAZIRU_WERROR=ON >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# The sanitizer settings (stop at the first report, the leak suppressions) are built into the
# targets (cmake/ZoduvaziruSanitizers.cmake); ASAN_OPTIONS and the like can still override them.

# One target: its output in $work/<target>.log, its verdict in $work/<target>.result.
run_target() {
    target=$1
    cp -r "$fuzz_dir/corpus/$target" "$work/$target"
    dict=""
    [ -f "$fuzz_dir/$target.dict" ] && dict="-dict=$fuzz_dir/$target.dict"
    # -timeout: one input taking this long counts as a hang. -max_len: longer inputs only repeat
    # what shorter ones hold (a reply is at most 500 bytes, a frame 259) and slow every run down.
    if "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -max_len=1024 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" $dict "$work/$target" \
        >"$work/$target.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
        echo "ok, $runs runs, corpus $(ls "$work/$target" | wc -l) inputs" >"$work/$target.result"
    else
        echo FAILED >"$work/$target.result"
    fi
}

# As many targets at a time as there are build jobs.
targets=$(ls "$fuzz_dir/corpus")
running=0
for target in $targets; do
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

failed=""
for target in $targets; do
    printf '%-16s %s\n' "$target" "$(cat "$work/$target.result")"
    if ! grep -q '^ok' "$work/$target.result"; then
        grep -v '^INFO:' "$work/$target.log" | grep -v '^#[0-9]' | tail -40 >&2
        failed="$failed $target"
    fi
done

if [ -n "$failed" ]; then
    echo "fuzz-smoke: failures in:$failed (inputs kept in $artifacts)" >&2
    exit 1
fi
