#!/usr/bin/env bash
# Renders docs/nimbrel-listing.png: the listing of examples/counter.asm, offscreen, connected to the
# simulated board, with a breakpoint on "loop" and the program stepped to it and one line past it.
# Usage: make_listing_screenshot.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
cmake --build "$build" --target marlox nimbrel_listing_screenshot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/examples/counter.asm" "$work/"
(cd "$work" && "$build/bin/marlox" counter.asm >/dev/null)
loop=$(awk '$0 ~ /[ \t]loop:/ { print $1; exit }' "$work/counter.lst")
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen "$build/bin/nimbrel_listing_screenshot" "$top/docs/nimbrel-listing.png" \
    "$work/counter.rom" "$work/counter.lst" "$loop" 8
echo "wrote $top/docs/nimbrel-listing.png"
