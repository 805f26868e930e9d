#!/usr/bin/env bash
# The console through the real serial backend: `nimbrel --console` on the pseudo-terminal of a
# stand-alone simulated board (`q8board --pty`), as on a board plugged into a USB port. It connects with
# the real board's waits, downloads and runs a program to its breakpoint, and ends cleanly (the exit
# status counts: a sanitizer report fails it).
# usage: console_on_pty.sh MARLOX NIMBREL Q8BOARD EXAMPLES_DIR
set -euo pipefail
marlox=$1
nimbrel=$2
q8board=$3
examples=$4

work=$(mktemp -d)
board_pid=""
cleanup() {
    if [[ -n $board_pid ]]; then
        kill "$board_pid" 2>/dev/null || true
        wait "$board_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cp "$examples/counter.asm" "$work/"
(cd "$work" && "$marlox" counter.asm >/dev/null)

mkfifo "$work/board.out"
"$q8board" --pty --no-wire-time >"$work/board.out" 2>"$work/board.err" &
board_pid=$!
exec 3<"$work/board.out"
if ! read -r -t 30 device <&3 || [[ ! -c $device ]]; then
    echo "console_on_pty: q8board gave no pseudo-terminal" >&2
    cat "$work/board.err" >&2
    exit 1
fi

cat >"$work/session.cldb" <<END
connect $device 57600
version
pload counter.rom
break set 0x14
run
untilstop
reg
memory read data 0 2
disconnect
END
status=0
(cd "$work" && "$nimbrel" --console session.cldb) >"$work/out" 2>"$work/err" || status=$?
expect() {
    if ! grep -qF -- "$1" "$work/out"; then
        echo "console_on_pty: the output lacks \"$1\"" >&2
        failed=1
    fi
}
failed=0
expect "return connect status 0"
expect "version reply status 0 Q8 SIMULATED BOARD"
expect "return fwrite status 0"
expect "untilstop: the target is stopped (breakpoint) at PC 0x0014"
expect "A: 0x0a"
expect "0000: 0a 0a"
if [[ $status -ne 0 || $failed -ne 0 || -s $work/err ]]; then
    echo "console_on_pty: exit status $status" >&2
    echo "--- output" >&2
    cat "$work/out" >&2
    echo "--- errors" >&2
    cat "$work/err" >&2
    exit 1
fi
echo "console_on_pty: connected, downloaded and ran to the breakpoint on $device"
