#!/bin/sh
# Installs the Debian packages that building, running and testing need, when missing.
# Usage: scripts/install-deps.sh [build|test|fuzz]
# (fuzz: clang with libFuzzer and its sanitizer runtimes, which Debian ships in libclang-rt-14-dev;
# the gcc sanitizer build needs nothing beyond g++)
set -eu

packages="cmake make g++ pkg-config qtbase5-dev libqt5serialport5-dev libqt5serialbus5-dev
qttools5-dev qttools5-dev-tools libmodbus-dev libudev-dev fonts-material-design-icons-iconfont librsvg2-bin
qttranslations5-l10n"
if [ "${1:-build}" = test ]; then
    packages="$packages mbpoll xvfb xauth dbus-daemon clang-format desktop-file-utils appstream dpkg-dev file groff-base
        lintian at-spi2-core dbus-x11 python3-dogtail x11-utils xdotool imagemagick"
fi

if [ "${1:-build}" = fuzz ]; then
    packages="$packages clang-14 libclang-rt-14-dev"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
else
    sudo="sudo"
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
