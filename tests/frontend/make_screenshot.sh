#!/usr/bin/env bash
# Renders docs/nimbrel-main-window.png: the main window, offscreen, connected to the simulated board
# with examples/counter.asm downloaded and stepped. Usage: make_screenshot.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
cmake --build "$build" --target marlox nimbrel_screenshot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/examples/counter.asm" "$work/"
(cd "$work" && "$build/bin/marlox" counter.asm >/dev/null)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen "$build/bin/nimbrel_screenshot" "$top/docs/nimbrel-main-window.png" "$work/counter.rom"
echo "wrote $top/docs/nimbrel-main-window.png"
