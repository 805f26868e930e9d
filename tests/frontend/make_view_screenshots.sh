#!/usr/bin/env bash
# Renders docs/nimbrel-memory.png, nimbrel-registers.png, nimbrel-io.png and nimbrel-breakpoints.png:
# the target's windows, offscreen, connected to the simulated board with examples/counter.asm run to its
# halt. Usage: make_view_screenshots.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cmake --build "$build" --target marlox nimbrel_view_screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/examples/counter.asm" "$work/"
(cd "$work" && "$build/bin/marlox" counter.asm >/dev/null)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen "$build/bin/nimbrel_view_screenshots" "$top/docs" "$work/counter.rom"
echo "wrote the window pictures into $top/docs"
