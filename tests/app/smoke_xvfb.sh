#!/bin/bash
# Smoke test of the real program under Xvfb: it starts against the virtual reader, its main
# window appears with the right title, and the command line answers as expected.
set -u
app="$1"
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }

version=$(QT_QPA_PLATFORM=offscreen "$app" --version) || fail "--version exited $?"
[ "$version" = "ZODUVAZirU 1.3.0" ] || fail "--version printed '$version'"
QT_QPA_PLATFORM=offscreen "$app" --bogus 2>/dev/null && fail "--bogus accepted"
# Help and version where no display is at all.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$app" --version 2>/dev/null) ||
    fail "--version without a display exited $?"
[ "$version" = "ZODUVAZirU 1.3.0" ] || fail "--version without a display printed '$version'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$app" --help 2>/dev/null | grep -q -- "--port" ||
    fail "--help without a display"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$app" --help-all 2>/dev/null |
    grep -q -- "-platform" || fail "--help-all does not list the toolkit's options"

export SMOKE_APP="$app"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$SMOKE_APP" --demo -a 95 &
    pid=$!
    for i in $(seq 1 100); do
        win=$(xdotool search --name "^ZODUVAZirU v1.3.0( |$)" 2>/dev/null | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "FAIL: main window never appeared"; kill $pid; exit 1; }
    sleep 1
    kill -0 $pid || { echo "FAIL: program ended on its own"; exit 1; }
    kill $pid
    wait $pid 2>/dev/null
    echo "main window shown"
'
