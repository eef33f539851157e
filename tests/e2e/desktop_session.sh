#!/bin/bash
# Runs a Python test script inside a private desktop: its own X display (Xvfb), D-Bus session
# bus and accessibility bus, and a throw-away home, so that the script can drive the program the
# way a screen reader does without touching the user's settings or display. Everything started
# here is stopped on the way out; the script's exit status is passed on (77: a tool is missing).
# Usage: desktop_session.sh SCRIPT.py [ARGUMENT...]
set -u

python=/usr/bin/python3 # Debian's interpreter: the one that has dogtail
atspi_launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-launch xprop xdotool import "$atspi_launcher" "$python"; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "SKIP: $tool is not installed (scripts/install-deps.sh test)"
        exit 77
    }
done
"$python" -c "import dogtail, pyatspi" 2>/dev/null || {
    echo "SKIP: dogtail is not installed (Debian package python3-dogtail)"
    exit 77
}

work=$(mktemp -d /tmp/zoduvaziru-desktop.XXXXXX)
script_pid=""
xvfb_pid=""
atspi_pid=""
DBUS_SESSION_BUS_PID=""
# The script first (it ends the program and the reader it started), the desktop after it; the
# accessibility registry ends with the session bus.
stop() {
    local pid
    for pid in "$script_pid" "$atspi_pid" "$DBUS_SESSION_BUS_PID" "$xvfb_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM INT HUP

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_DATA_HOME="$HOME/.local/share"
# Short, so the accessibility bus's socket path stays within the limit of a socket address.
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

# -noreset: without it the server resets when its last client leaves, which wipes the root
# window's property that tells the toolkit where the accessibility bus is.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
display=$(head -n 1 "$work/display")
export DISPLAY=":$display"

eval "$(dbus-launch --sh-syntax)" || { echo "FAIL: no D-Bus session bus"; exit 1; }
[ -n "$DBUS_SESSION_BUS_PID" ] || { echo "FAIL: dbus-launch gave no bus"; exit 1; }

"$atspi_launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
atspi_pid=$!
bus_published() { xprop -root AT_SPI_BUS 2>/dev/null | grep -q unix:; }
for _ in $(seq 100); do
    bus_published && break
    sleep 0.05
done
bus_published || {
    echo "FAIL: the accessibility bus did not start"
    cat "$work/atspi.log"
    exit 1
}

# The toolkit's bridge to the accessibility bus, whatever the desktop settings say.
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# In the background, so that a stop signal reaches the trap at once and is passed on.
"$python" "$@" &
script_pid=$!
wait "$script_pid"
status=$?
script_pid=""
exit $status
