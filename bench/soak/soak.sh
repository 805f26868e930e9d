#!/usr/bin/env bash
# Soak run of the debugger engine against the simulated board: random commands under random line
# faults for a given time (default one hour; --short: one minute), reporting hangs and the resident
# memory over time. Not part of ctest.
#
#     bench/soak/soak.sh [BUILD_DIR] [--short | --duration SECONDS] [--speed FACTOR] [--seed N]
#     bench/soak/soak.sh [BUILD_DIR] --fault-times     (the time each fault takes to fail, real time)
set -euo pipefail
build=${1:-build}
if [[ $# -gt 0 && $1 != --* ]]; then
    shift
fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work} CCACHE_NOHASHDIR=1
cmake --build "$build" --target soak_driver -j2 >/dev/null
exec "$build/bin/soak_driver" "$@"
