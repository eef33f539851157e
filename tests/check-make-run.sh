#!/bin/bash
# `make run` builds the window and what it is made of, nothing else: a newcomer's first start
# does not wait for every test target. Reads what make would do, without doing it.
# Usage: check-make-run.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1 build_dir=$2

plan=$(make -n -s -C "$source_dir" run BUILD="$build_dir" JOBS=2 ARGS=--demo)
builds=$(grep -E '(^|[ ;&])cmake --build ' <<<"$plan" || true)
if [ "$(grep -c . <<<"$builds")" -ne 1 ]; then
    echo "FAIL: make run should build once, it plans:" >&2
    echo "$plan" >&2
    exit 1
fi
if ! grep -qE -- "--target zoduvaziru( |$)" <<<"$builds"; then
    echo "FAIL: make run builds more than the window: $builds" >&2
    exit 1
fi
if ! grep -qE "^$build_dir/app/zoduvaziru --demo$" <<<"$plan"; then
    echo "FAIL: make run does not start the window it built:" >&2
    echo "$plan" >&2
    exit 1
fi
echo "make run: $builds"
