#!/bin/sh
# Renders zoduvaziru.svg into the application's .ico (seven 32-bit images). Needs imagemagick and librsvg2-bin.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
for s in 128 96 48 32 24 22 16; do
    rsvg-convert -w $s -h $s zoduvaziru.svg -o "$tmp/r$s.png"
    convert "$tmp/r$s.png" "PNG32:$tmp/$s.png"
done
convert "$tmp/128.png" "$tmp/96.png" "$tmp/48.png" "$tmp/32.png" "$tmp/24.png" "$tmp/22.png" \
    "$tmp/16.png" ../dodezeredozuZ.ico
rm -rf "$tmp"
