#!/usr/bin/env bash
# The console on a board behind a network port: `nimbrel --console` against `q8board --listen` through
# rfc2217://HOST:PORT. One session resets the board through DTR and RTS (its start-up shows on the ring
# indicator, which resetemulator waits out), downloads and runs a program to its breakpoint, and connects
# a second time. A second session loses the board mid-way (q8board killed): the next exchange fails with
# a clear error, a new connect names the refused connection, and the console ends without hanging.
# usage: console_remote.sh MARLOX NIMBREL Q8BOARD EXAMPLES_DIR
set -euo pipefail
marlox=$1
nimbrel=$2
q8board=$3
examples=$4

work=$(mktemp -d)
board_pid=""
console_pid=""
cleanup() {
    for pid in $console_pid $board_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

cp "$examples/counter.asm" "$work/"
(cd "$work" && "$marlox" counter.asm >/dev/null)

start_board() {
    rm -f "$work/board.out"
    mkfifo "$work/board.out"
    "$q8board" --listen 127.0.0.1:0 --no-wire-time >"$work/board.out" 2>"$work/board.err" &
    board_pid=$!
    exec 3<"$work/board.out"
    if ! read -r -t 30 address <&3 || [[ ! $address =~ ^127\.0\.0\.1:[0-9]+$ ]]; then
        echo "console_remote: q8board gave no address" >&2
        cat "$work/board.err" >&2
        exit 1
    fi
}

failed=0
expect() { # FILE TEXT
    if ! grep -qF -- "$2" "$1"; then
        echo "console_remote: $(basename "$1") lacks \"$2\"" >&2
        failed=1
    fi
}
show() {
    for file in "$@"; do
        echo "--- $(basename "$file")" >&2
        cat "$file" >&2
    done
}

# Session 1: reset, download, run to the breakpoint, reconnect.
start_board
port="rfc2217://$address"
cat >"$work/session.cldb" <<END
connect $port 57600
resetemulator
modemstatus
version
pload counter.rom
break set 0x14
run
untilstop
reg
memory read data 0 2
disconnect
connect $port 57600
resetemulator
version
disconnect
END
status=0
(cd "$work" && timeout 120 "$nimbrel" --console session.cldb) >"$work/out" 2>"$work/err" || status=$?
expect "$work/out" "return connect status 0"
# The modem lines come from the server's NOTIFY-MODEMSTATE: carrier detect is up (a raw TCP port
# reports CTS and DSR only) and the ring is over once the board has started.
expect "$work/out" "CD  =1"
expect "$work/out" "RING=0"
expect "$work/out" "return fwrite status 0"
expect "$work/out" "untilstop: the target is stopped (breakpoint) at PC 0x0014"
expect "$work/out" "A: 0x0a"
expect "$work/out" "0000: 0a 0a"
versions=$(grep -c "version reply status 0 Q8 SIMULATED BOARD" "$work/out" || true)
if [[ $versions -ne 2 ]]; then
    echo "console_remote: $versions version replies instead of one a connection" >&2
    failed=1
fi
if [[ $status -ne 0 || $failed -ne 0 || -s $work/err ]]; then
    echo "console_remote: session 1 exit status $status" >&2
    show "$work/out" "$work/err"
    exit 1
fi
kill "$board_pid"
wait "$board_pid" || true
board_pid=""

# Session 2: the board goes away mid-session. The console reads its commands from a pipe and writes its
# output (flushed after every command) to another, so the test kills the board only after the first
# reply. No stdbuf: its preloaded library would come before a sanitized build's runtime.
start_board
port="rfc2217://$address"
mkfifo "$work/in" "$work/session.out"
(cd "$work" && exec timeout 120 "$nimbrel" --console) <"$work/in" >"$work/session.out" \
    2>"$work/err2" &
console_pid=$!
exec 4>"$work/in" 5<"$work/session.out"
printf 'connect %s 57600\nresetemulator\nversion\n' "$port" >&4
replied=0
while read -r -t 60 line <&5; do
    echo "$line" >>"$work/out2"
    if [[ $line == *"version reply status 0"* ]]; then
        replied=1
        break
    fi
done
if [[ $replied -ne 1 ]]; then
    echo "console_remote: no version reply before the board was killed" >&2
    show "$work/out2" "$work/err2"
    exit 1
fi
kill -KILL "$board_pid"
wait "$board_pid" 2>/dev/null || true
board_pid=""
printf 'version\nmemory read data 0 2\ndisconnect\nconnect %s 57600\n' "$port" >&4
exec 4>&-
cat <&5 >>"$work/out2"
status=0
wait "$console_pid" || status=$?
console_pid=""
expect "$work/out2" "version: the serial line failed"
expect "$work/out2" "was lost (the far end closed it)"
expect "$work/err2" "cannot open $port: connection refused"
# The commands after the loss failed, so the session ends with status 1 (124 would be a hang).
if [[ $status -ne 1 || $failed -ne 0 ]]; then
    echo "console_remote: session 2 exit status $status (1 expected; 124: it hung)" >&2
    show "$work/out2" "$work/err2"
    exit 1
fi
echo "console_remote: reset, download, breakpoint and reconnect through $port; a killed board fails clearly"
