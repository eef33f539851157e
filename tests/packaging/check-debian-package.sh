#!/bin/bash
# Builds the Debian packages with the project's CPack set-up, one for each part of the installed
# tree (the window, the command-line tool, the virtual reader), checks each package's control
# data and contents, unpacks each into its own throwaway root and runs its program from there.
# The command-line tool's package must bring no GUI library: not in its Depends, not in its
# program's NEEDED entries, and not among the packages apt would install with it on an empty
# system.
# CPack installs each part with the build tree's install scripts, stripped and under the
# packages' prefix. With the Makefile generator it would first build the "preinstall" target,
# that is every target of the tree, in the middle of a test run; naming a generator that has no
# such step (Ninja, whose program CPack does not need for this) makes it only install.
# When lintian is installed it must find no error or warning in any package.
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
rm -rf "$out"
mkdir -p "$out"
"${CPACK:-cpack}" -G DEB --config "$config" -B "$out" -D CPACK_CMAKE_GENERATOR=Ninja \
    >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    echo "FAIL: cpack did not build the packages (is the whole project built?)" >&2
    exit 1
}

# Package names alone, one a line: "libqt5gui5 (>= 5.14.1) | libqt5gui5-gles" gives both.
names_of() { tr ',|' '\n' <<<"$1" | sed 's/(.*//; s/ //g' | grep -v '^$' || true; }
# What only a desktop brings: Qt's GUI modules and the X11, Wayland and OpenGL client libraries.
gui_libraries='^(libqt5gui5(-gles)?|libqt5widgets5|libqt5dbus5-gui|libx11-6|libxcb1|libwayland-client0|libgl1|libegl1)$'

# check_package PACKAGE LIBRARIES FILES: control fields, Depends (each of LIBRARIES must be
# there) and contents (each of FILES, under usr/), the copyright notice and change log of the
# package, and the hardening of its programs. Leaves the package unpacked in $out/root/PACKAGE.
check_package() {
    local package=$1 libraries=$2 files=$3
    deb="" root="" depends=""
    local debs=("$out/${package}_${version}"_*.deb)
    if [ ! -f "${debs[0]}" ]; then
        fail "no ${package}_${version}_<arch>.deb was made"
        return
    fi
    deb=${debs[0]}
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = "$package" ] || fail "$package: Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "$package: Version is '$(field Version)', the program is $version"
    [ "$(field Maintainer)" = "Ravozod <support@ravozod.example>" ] ||
        fail "$package: Maintainer is '$(field Maintainer)'"
    [ "$(field Section)" = electronics ] || fail "$package: Section is '$(field Section)'"
    [ -n "$(field Description)" ] || fail "$package has no description"

    depends=$(field Depends)
    echo "$package Depends: $depends"
    local names library
    names=$(names_of "$depends")
    for library in $libraries; do
        grep -qxF "$library" <<<"$names" || fail "$package: Depends lacks $library"
    done

    local contents f
    contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
    for f in $files "share/man/man1/$package.1.gz" "share/doc/$package/copyright" \
        "share/doc/$package/changelog.gz"; do
        grep -qxF "./usr/$f" <<<"$contents" || fail "$package lacks /usr/$f"
    done

    root="$out/root/$package"
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    local changelog="$root/usr/share/doc/$package/changelog.gz" newest
    if [ -f "$changelog" ]; then
        newest=$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version 2>&1) ||
            fail "$package: the change log does not parse: $newest"
        [ "$newest" = "$version" ] ||
            fail "$package: the newest change log entry is '$newest', the program is $version"
    fi
    check_hardening "$root"/usr/bin/*
    check_lintian "$deb"
}

# The hardening flags reached every program (readelf and nm read what hardening-check reads).
check_hardening() {
    local features=() program
    [ "$hardening" = none ] && return
    IFS=, read -ra features <<<"$hardening"
    for program in "$@"; do
        local name=${program##*/} dynamic imports feature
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
}

check_lintian() {
    local deb=$1 log
    log="$out/$(basename "$deb" .deb).lintian.log"
    if ! command -v lintian >/dev/null; then
        echo "lintian is not installed: the policy checks of $(basename "$deb") are skipped"
        return
    fi
    # Errors and warnings fail, and so do the notes a package here once had: compiler notes left
    # in the programs, an override that no longer matches, and (when hardened) a hardening gap.
    # A build without hardening lacks it on purpose.
    local options=(--pedantic --display-info --display-experimental --allow-root --fail-on none)
    local unhardened="hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro"
    [ "$hardening" = none ] && options+=(--suppress-tags "$unhardened")
    if lintian "${options[@]}" "$deb" >"$log" 2>&1; then
        cat "$log"
        if grep -qE '^[EW]: |^.: [^ ]+: (binary-has-unneeded-section|hardening-|unused-override|mismatched-override)' \
            "$log"; then
            fail "lintian finds faults in $(basename "$deb") (above)"
        fi
    else
        fail "lintian did not run on $(basename "$deb"): $(cat "$log")"
    fi
}

icons="share/icons/hicolor/48x48/apps/example.ravozod.zoduvaziru.png
    share/icons/hicolor/scalable/apps/example.ravozod.zoduvaziru.svg"
check_package zoduvaziru \
    "libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5widgets5 libqt5serialport5 libqt5serialbus5 libmodbus5 libudev1" \
    "bin/zoduvaziru share/applications/example.ravozod.zoduvaziru.desktop
     share/metainfo/example.ravozod.zoduvaziru.metainfo.xml $icons"
app_root=$root
check_package zoduvaziru-cli \
    "libc6 libstdc++6 libqt5core5a libqt5network5 libqt5serialport5 libqt5serialbus5" \
    "bin/zoduvaziru-cli share/bash-completion/completions/zoduvaziru-cli"
cli_root=$root cli_deb=$deb cli_depends=$depends
check_package zoduvaziru-reader-sim "libc6 libstdc++6 libmodbus5" "bin/zoduvaziru-reader-sim"
sim_root=$root sim_depends=$depends

# Each program is in its own package only.
for package in zoduvaziru zoduvaziru-cli zoduvaziru-reader-sim; do
    programs=$(find "$out/root/$package/usr/bin" -mindepth 1 -printf '%f ' 2>/dev/null || true)
    [ "$programs" = "$package " ] || fail "$package holds the programs '$programs', not $package alone"
done

# The command-line tool installs on a bench PC without a desktop.
gui=$(names_of "$cli_depends" | grep -E "$gui_libraries" || true)
[ -z "$gui" ] || fail "zoduvaziru-cli depends on GUI libraries: $(tr '\n' ' ' <<<"$gui")"
needed=$(readelf -d "$cli_root/usr/bin/zoduvaziru-cli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qE 'libQt5(Gui|Widgets)' <<<"$needed" &&
    fail "zoduvaziru-cli links $(grep -E 'libQt5(Gui|Widgets)' <<<"$needed" | tr '\n' ' ')"
grep -qxF libQt5Core.so.5 <<<"$needed" || fail "zoduvaziru-cli does not link Qt Core: $needed"
# Everything apt would install with it on a system that has nothing installed yet (an empty
# package status), from the package lists of this machine.
: >"$out/empty-status"
if apt-get install --simulate -o Dir::State::status="$out/empty-status" -o Debug::NoLocking=1 \
    "$cli_deb" >"$out/cli-clean-root.log" 2>&1; then
    brought=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$out/cli-clean-root.log")
    grep -qxF zoduvaziru-cli <<<"$brought" ||
        fail "apt would not install zoduvaziru-cli on an empty system: $(cat "$out/cli-clean-root.log")"
    gui=$(grep -E "$gui_libraries" <<<"$brought" || true)
    [ -z "$gui" ] || fail "installing zoduvaziru-cli on an empty system brings $(tr '\n' ' ' <<<"$gui")"
    echo "zoduvaziru-cli on an empty system brings $(wc -l <<<"$brought") packages, none of them a GUI library"
else
    echo "apt cannot resolve zoduvaziru-cli here (no package lists?): the clean-root check is skipped"
    tail -n 3 "$out/cli-clean-root.log"
fi
# The virtual reader needs no Qt at all.
qt=$(names_of "$sim_depends" | grep '^libqt5' || true)
[ -z "$qt" ] || fail "zoduvaziru-reader-sim depends on Qt: $(tr '\n' ' ' <<<"$qt")"

help=$("$app_root/usr/bin/zoduvaziru" --help 2>&1) || fail "the packaged zoduvaziru --help failed: $help"
grep -q -- '--port' <<<"$help" || fail "the packaged zoduvaziru --help lists no --port"
# The command-line tool needs no display at all.
cli_version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$cli_root/usr/bin/zoduvaziru-cli" --version 2>&1) ||
    fail "the packaged zoduvaziru-cli --version failed: $cli_version"
[ "$cli_version" = "zoduvaziru-cli $version" ] ||
    fail "the packaged zoduvaziru-cli --version says '$cli_version', the program is $version"

# The packaged virtual reader makes its pseudo-terminal and publishes the link.
sim_out="$out/sim.out"
"$sim_root/usr/bin/zoduvaziru-reader-sim" --link "$out/reader" >"$sim_out" 2>&1 &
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
echo "the packages zoduvaziru, zoduvaziru-cli and zoduvaziru-reader-sim are complete"
