#!/usr/bin/env bash
# Command throughput of the engine: a console session of N commands against the simulated board
# (register reads, status, 16-byte memory reads and writes, breakpoint set/clear, step), run by this
# build's nimbrel and by a peer nimbrel (for example a build of an earlier commit), alternately, best of
# R runs each. Prints both times and the ratio. Usage:
#   bench/engine/console_throughput.sh [PEER_NIMBREL] [N] [R]
# Without a peer only this build is timed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
ours=${NIMBREL:-$top/build/bin/nimbrel}
peer=${1:-}
count=${2:-20000}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
    echo "connect SIM 57600"
    for ((i = 0; i < count / 8; i++)); do
        echo "reg"
        echo "status"
        echo "memory read data 0x10 16"
        echo "memory write data 0x20 $((i & 255))"
        echo "break set 0x$(printf %x $((i & 0xff)))"
        echo "break clear 0x$(printf %x $((i & 0xff)))"
        echo "step"
        echo "reg A 0x$(printf %x $((i & 0xff)))"
    done
} >"$work/session.cldb"

time_run() {
    local program=$1 start end
    start=$(date +%s.%N)
    NIMBREL_CLOCK_FACTOR=20 "$program" --console "$work/session.cldb" >"$work/out" 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

best_ours=1e9
best_peer=1e9
for ((round = 0; round < rounds; round++)); do
    t=$(time_run "$ours")
    best_ours=$(awk -v a="$t" -v b="$best_ours" 'BEGIN { print (a < b ? a : b) }')
    if [[ -n $peer ]]; then
        t=$(time_run "$peer")
        best_peer=$(awk -v a="$t" -v b="$best_peer" 'BEGIN { print (a < b ? a : b) }')
    fi
done
lines=$(wc -l <"$work/session.cldb")
printf 'console session of %d commands against SIM, best of %d\n' "$lines" "$rounds"
awk -v n="$lines" -v t="$best_ours" 'BEGIN { printf "  this build   %.3f s  (%.0f commands/s)\n", t, n / t }'
if [[ -n $peer ]]; then
    awk -v n="$lines" -v t="$best_peer" 'BEGIN { printf "  peer         %.3f s  (%.0f commands/s)\n", t, n / t }'
    awk -v a="$best_ours" -v b="$best_peer" 'BEGIN { printf "  ratio (this build / peer) %.3f\n", a / b }'
fi
