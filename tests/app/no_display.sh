#!/bin/bash
# Started where no display is, the program says so in one line and ends with status 1, instead
# of the toolkit's abort and its advice to reinstall.
set -u
app="$1"
fail() { echo "FAIL: $*"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

check() {
    local what="$1"; shift
    local err status
    err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$home" "$@" "$app" --demo 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 1 ] || fail "$what: exit status $status ($err)"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$what: more than one line: $err"
    case "$err" in
        *"no display was found"*xvfb-run*--demo*zoduvaziru-cli*) ;;
        *) fail "$what: printed '$err'" ;;
    esac
}
check "DISPLAY not set" env -u DISPLAY
check "a display that is not there" env DISPLAY=:97531
echo "one line, status 1"
