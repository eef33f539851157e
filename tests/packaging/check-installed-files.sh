#!/bin/bash
# Installs the built program into a staging root and checks that a desktop finds everything it
# needs there, and that the desktop entry and the AppStream metadata pass their validators.
# Usage: check-installed-files.sh BUILD_DIR STAGE_DIR VERSION DESKTOP_ID ICON_SIZE...
set -eu
build=$1 stage=$2 version=$3 id=$4
shift 4
icon_sizes=("$@")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$stage"
DESTDIR="$stage" "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$stage.log" 2>&1 || {
    cat "$stage.log" >&2
    echo "FAIL: cmake --install did not succeed (is the whole project built?)" >&2
    exit 1
}
root="$stage/usr"

for program in zoduvaziru zoduvaziru-reader-sim zoduvaziru-cli; do
    [ -x "$root/bin/$program" ] || fail "program $program is not installed in bin/"
done

desktop="$root/share/applications/$id.desktop"
metainfo="$root/share/metainfo/$id.metainfo.xml"
for f in "$desktop" "$metainfo" \
    "$root/share/icons/hicolor/scalable/apps/$id.svg" \
    "$root/share/man/man1/zoduvaziru.1.gz" \
    "$root/share/man/man1/zoduvaziru-reader-sim.1.gz" \
    "$root/share/man/man1/zoduvaziru-cli.1.gz" \
    "$root/share/bash-completion/completions/zoduvaziru-cli" \
    "$root/share/doc/zoduvaziru/copyright" "$root/share/doc/zoduvaziru-cli/copyright" \
    "$root/share/doc/zoduvaziru-reader-sim/copyright"; do
    [ -s "$f" ] || fail "${f#"$stage"} is missing or empty"
done

for size in "${icon_sizes[@]}"; do
    png="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
    if [ ! -f "$png" ]; then
        fail "${png#"$stage"} is missing"
    elif ! file -b "$png" | grep -q "^PNG image data, $size x $size,"; then
        fail "${png#"$stage"} is not a $size x $size PNG: $(file -b "$png")"
    fi
done

if [ -f "$desktop" ]; then
    # Hints count too, such as an entry that would show in two menus.
    if ! report=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$report" ]; then
        fail "desktop-file-validate rejects $id.desktop: $report"
    fi
    grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
    # Software centres and menus list the program among development and electronics tools.
    categories=";$(sed -n 's/^Categories=//p' "$desktop")"
    for category in Development Electronics; do
        [[ $categories == *";$category;"* ]] || fail "the desktop entry's Categories lack $category"
    done
    exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | head -n 1)
    [ -x "$root/bin/$exec_line" ] || fail "the desktop entry runs '$exec_line', which is not installed"
fi

if [ -f "$metainfo" ]; then
    # Strict: hints such as a missing content rating fail too. The validator does not know the
    # organisation's top-level domain and would only hint that the id may not be reverse-DNS.
    # AppStream before 1.0 (Debian 12 has 0.16) does not know the <developer> tag that replaced
    # <developer_name>; only that tag may then be unknown.
    overrides=cid-maybe-not-rdns=pedantic
    unknown=$(appstreamcli validate --no-net "$metainfo" 2>&1 | sed -n 's/.*: unknown-tag //p' | sort -u)
    [ "$unknown" = developer ] && overrides=$overrides,unknown-tag=pedantic
    if ! report=$(appstreamcli validate --no-net --strict --override="$overrides" "$metainfo" 2>&1); then
        fail "appstreamcli rejects $id.metainfo.xml: $report"
    fi
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metadata does not launch $id.desktop"
    grep -q '<developer id="[^"]*">' "$metainfo" && ! grep -q '<developer_name>' "$metainfo" ||
        fail "the metadata names its developer with the old <developer_name> tag, not <developer>"
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
    [ "$newest" = "$version" ] ||
        fail "the newest release in the metadata is '$newest', the program is $version"
    # Software centres show the newest release's notes.
    awk '/<release /{on = 1} on {print} on && /(<\/release>|\/>)[[:space:]]*$/ {exit}' "$metainfo" |
        grep -q '<description>' || fail "the newest release in the metadata has no description"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree in $stage is complete"
