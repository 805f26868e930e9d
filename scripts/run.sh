#!/usr/bin/env bash
# Sets up, builds and starts the debugger. Until the windowed debugger is part of the build this runs
# `nimbrel --console` on a short demonstration session (examples/demo.cldb); arguments given to this
# script go to nimbrel instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
if (($#)); then
    exec "$top/build/bin/nimbrel" "$@"
fi
exec "$top/build/bin/nimbrel" --console "$top/examples/demo.cldb"
