#!/usr/bin/env bash
# Sets up, builds and starts the debugger: the window, connected to the simulated board of the default
# workspace, when a display is there; otherwise `nimbrel --console` on a demonstration session
# (examples/demo.cldb). Arguments given to this script go to nimbrel instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
if (($#)); then
    exec "$top/build/bin/nimbrel" "$@"
fi
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$top/build/bin/nimbrel" --connect
fi
echo "run: no display here, so the debugger runs in the console on examples/demo.cldb"
exec "$top/build/bin/nimbrel" --console "$top/examples/demo.cldb"
