#!/bin/bash
# Checks that each manual page renders without groff warnings and that its OPTIONS section
# has an entry for every option that the program's --help lists, short and long names alike.
# Usage: check-manual-pages.sh MAN_DIR ZODUVAZIRU READER_SIM CLI
set -eu
man_dir=$1 app=$2 sim=$3 cli=$4

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Option names from the first column of a --help listing ("  -b, --baud <baud>  Baud ...").
help_options() {
    sed -n 's/^ \{1,4\}\(-[^ ].*\)$/\1/p' | sed 's/  .*//' |
        grep -oE -- '(^|[ ,])--?[A-Za-z0-9?][A-Za-z0-9-]*' | sed 's/^[ ,]*//' | sort -u
}

# The page as plain text, one line per paragraph so that no option name is broken.
render() {
    gzip -dc "$1" | LC_ALL=C groff -man -Tascii -rLL=2000n -rHY=0 -P-c -P-b -P-o -P-u -ww "${@:2}"
}

check_page() {
    local program=$1 page=$2
    if [ ! -s "$page" ]; then
        fail "$page is missing"
        return
    fi
    local warnings
    warnings=$(render "$page" -z 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "$(basename "$page") has groff warnings: $warnings"

    # The entries' tags ("-b, --baud baud"), not their texts, which may mention other options.
    local tags
    tags=$(render "$page" 2>/dev/null | sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' | grep -E '^ {7}[^ ]')
    [ -n "$tags" ] || fail "$(basename "$page") has no OPTIONS section"

    local help listed=0
    help=$("$program" --help 2>&1) || {
        fail "$program --help failed: $help"
        return
    }
    while read -r option; do
        [ -n "$option" ] || continue
        listed=$((listed + 1))
        local pattern
        pattern=$(printf '%s' "$option" | sed 's/[?]/[?]/g')
        grep -qE -- "(^|[^A-Za-z0-9-])${pattern}([^A-Za-z0-9-]|$)" <<<"$tags" ||
            fail "$(basename "$page") has no entry for $option, which $(basename "$program") --help lists"
    done < <(help_options <<<"$help")
    [ "$listed" -gt 0 ] || fail "no option found in the --help of $program"
    echo "$(basename "$page"): $listed options of --help described"
}

check_page "$app" "$man_dir/zoduvaziru.1.gz"
check_page "$sim" "$man_dir/zoduvaziru-reader-sim.1.gz"
check_page "$cli" "$man_dir/zoduvaziru-cli.1.gz"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
