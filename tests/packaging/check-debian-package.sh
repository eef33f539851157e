#!/bin/bash
# Builds the Debian package with the project's CPack set-up and checks its control data and
# contents, then unpacks it into a throwaway root and runs both programs from there.
# CPack's own install step first builds every target of the tree (its "preinstall"), which would
# rebuild in the middle of a test run; the test installs the built tree itself, stripped and under
# the package's prefix as CPack does, and has CPack package that tree.
# When lintian is installed it must find no error or warning in the package.
# Usage: check-debian-package.sh BUILD_DIR OUT_DIR VERSION HARDENING
# HARDENING: what the programs must show, comma-separated from pie, relro, bindnow,
# stackprotector and fortify (cmake/ZoduvaziruHardening.cmake), or "none" for a build without
# hardening (sanitizers).
set -eu
build=$1 out=$2 version=$3 hardening=$4

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

config="$build/CPackConfig.cmake"
prefix=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$config")
[ -n "$prefix" ] || fail "CPACK_PACKAGING_INSTALL_PREFIX is not set in $config"

rm -rf "$out"
mkdir -p "$out"
stage="$out/stage"
DESTDIR="$stage" "${CMAKE:-cmake}" --install "$build" --prefix "${prefix:-/usr}" --strip >"$out/install.log" 2>&1 || {
    cat "$out/install.log" >&2
    echo "FAIL: cmake --install did not succeed (is the whole project built?)" >&2
    exit 1
}
"${CPACK:-cpack}" -G DEB --config "$config" -B "$out" -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D "CPACK_INSTALLED_DIRECTORIES=$stage;." >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
}
debs=("$out"/zoduvaziru_"$version"_*.deb)
if [ ! -f "${debs[0]}" ]; then
    ls -l "$out" >&2
    echo "FAIL: no zoduvaziru_${version}_<arch>.deb was made" >&2
    exit 1
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zoduvaziru ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the program is $version"
[ "$(field Maintainer)" = "Ravozod <support@ravozod.example>" ] ||
    fail "Maintainer is '$(field Maintainer)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[ -n "$(field Description)" ] || fail "the package has no description"

depends=$(field Depends)
echo "Depends: $depends"
# Package names alone, one a line: "libqt5gui5 (>= 5.14.1) | libqt5gui5-gles" gives both.
depends_names=$(tr ',|' '\n' <<<"$depends" | sed 's/(.*//; s/ //g')
for library in libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5widgets5 libqt5serialport5 \
    libqt5serialbus5 libmodbus5 libudev1; do
    grep -qxF "$library" <<<"$depends_names" || fail "Depends lacks $library"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/zoduvaziru ./usr/bin/zoduvaziru-reader-sim ./usr/bin/zoduvaziru-cli \
    ./usr/share/applications/example.ravozod.zoduvaziru.desktop \
    ./usr/share/metainfo/example.ravozod.zoduvaziru.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/example.ravozod.zoduvaziru.png \
    ./usr/share/icons/hicolor/scalable/apps/example.ravozod.zoduvaziru.svg \
    ./usr/share/man/man1/zoduvaziru.1.gz ./usr/share/man/man1/zoduvaziru-reader-sim.1.gz \
    ./usr/share/man/man1/zoduvaziru-cli.1.gz ./usr/share/bash-completion/completions/zoduvaziru-cli \
    ./usr/share/doc/zoduvaziru/copyright ./usr/share/doc/zoduvaziru/changelog.gz; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done

root="$out/root"
dpkg-deb -x "$deb" "$root"

changelog="$root/usr/share/doc/zoduvaziru/changelog.gz"
if [ -f "$changelog" ]; then
    newest=$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version 2>&1) ||
        fail "the change log does not parse: $newest"
    [ "$newest" = "$version" ] || fail "the newest change log entry is '$newest', the program is $version"
fi

# The hardening flags reached every program (readelf and nm read what hardening-check reads).
features=()
[ "$hardening" = none ] || IFS=, read -ra features <<<"$hardening"
for program in "$root"/usr/bin/*; do
    [ ${#features[@]} -gt 0 ] || break
    name=${program##*/}
    dynamic=$(readelf -d -W "$program")
    imports=$(nm -D --undefined-only "$program" | awk '{sub(/@.*/, "", $NF); print $NF}')
    for feature in "${features[@]}"; do
        case $feature in
        pie) readelf -h "$program" | grep -q 'Type: *DYN' || fail "$name is not position-independent"
            grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name is not marked as a PIE executable" ;;
        relro) readelf -l -W "$program" | grep -q GNU_RELRO || fail "$name has no read-only relocations" ;;
        bindnow) grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" || fail "$name does not bind immediately" ;;
        stackprotector) grep -qx __stack_chk_fail <<<"$imports" || fail "$name has no stack protector" ;;
        fortify) grep -vx __stack_chk_fail <<<"$imports" | grep -qE '^__.+_chk$' ||
            fail "$name calls no checked (fortified) glibc function" ;;
        *) fail "unknown hardening feature '$feature'" ;;
        esac
    done
done

if command -v lintian >/dev/null; then
    # Errors and warnings fail, and so do the notes this package once had: compiler notes left
    # in the programs, an override that no longer matches, and (when hardened) a hardening gap.
    # A build without hardening lacks it on purpose.
    options=(--pedantic --display-info --display-experimental --allow-root --fail-on none)
    unhardened="hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro"
    [ "$hardening" = none ] && options+=(--suppress-tags "$unhardened")
    if lintian "${options[@]}" "$deb" >"$out/lintian.log" 2>&1; then
        cat "$out/lintian.log"
        if grep -qE '^[EW]: |^.: [^ ]+: (binary-has-unneeded-section|hardening-|unused-override|mismatched-override)' \
            "$out/lintian.log"; then
            fail "lintian finds faults in the package (above)"
        fi
    else
        fail "lintian did not run: $(cat "$out/lintian.log")"
    fi
else
    echo "lintian is not installed: the package's policy checks are skipped"
fi

help=$("$root/usr/bin/zoduvaziru" --help 2>&1) || fail "the packaged zoduvaziru --help failed: $help"
grep -q -- '--port' <<<"$help" || fail "the packaged zoduvaziru --help lists no --port"
# The command-line tool needs no display at all.
cli_version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/zoduvaziru-cli" --version 2>&1) ||
    fail "the packaged zoduvaziru-cli --version failed: $cli_version"
[ "$cli_version" = "zoduvaziru-cli $version" ] ||
    fail "the packaged zoduvaziru-cli --version says '$cli_version', the program is $version"

# The packaged virtual reader makes its pseudo-terminal and publishes the link.
sim_out="$out/sim.out"
"$root/usr/bin/zoduvaziru-reader-sim" --link "$out/reader" >"$sim_out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
    [ -s "$sim_out" ] && break
    sleep 0.1
done
device=$(head -n 1 "$sim_out")
[ -c "$device" ] || fail "the packaged zoduvaziru-reader-sim printed '$device', not a terminal device"
[ -L "$out/reader" ] || fail "the packaged zoduvaziru-reader-sim made no link"
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" || fail "the packaged zoduvaziru-reader-sim did not stop cleanly on SIGTERM"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "$(basename "$deb") is complete"
