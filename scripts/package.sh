#!/usr/bin/env bash
# Builds the Debian package q8tools_<version>-<revision>_<arch>.deb into the build folder and checks it
# with lintian (an error fails the script; warnings and notes are shown). Sets up and configures like
# setup.sh when the build folder is new. Usage: scripts/package.sh [build-folder]
# Install it with: sudo apt install ./build/q8tools_*.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
    "$top/scripts/setup.sh" "$build"
else
    cmake -S "$top" -B "$build" >/dev/null
fi
# Only what the package holds: the programs, the installation data, the packaging files and the VS Code
# extension's .vsix (which needs Node.js and npm ci in editors/vscode, as setup.sh does).
log=$build/package.log
if ! cmake --build "$build" -j "$(nproc)" --target nimbrel marlox q8board_program q8_installation_data \
        q8_packaging q8_vscode_extension >"$log" 2>&1; then
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$log" | tail -n 80
    echo "package: the build failed (full log: $log)" >&2
    exit 1
fi
rm -f "$build"/q8tools_*.deb
if ! (cd "$build" && cpack -G DEB) >>"$log" 2>&1; then
    tail -n 40 "$log"
    echo "package: cpack failed (full log: $log)" >&2
    exit 1
fi
deb=$(ls "$build"/q8tools_*.deb)
echo "package: $deb"
if command -v lintian >/dev/null; then
    status=0
    lintian --fail-on error --display-info "$deb" >"$build/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$build/lintian.log" || true
    ((status == 0)) || { echo "package: lintian reports errors" >&2; exit 1; }
    echo "package: lintian reports no errors"
else
    echo "package: lintian is not installed (scripts/setup.sh installs it); the package is unchecked"
fi
