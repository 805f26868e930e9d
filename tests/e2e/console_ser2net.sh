#!/usr/bin/env bash
# The console through a real terminal server: ser2net (its own configuration, a free port on loopback)
# serves the pseudo-terminal of `q8board --pty` over RFC 2217, as a board farm serves a board on a lab
# machine. One session downloads and runs a program to its breakpoint through it. Then the network side
# is killed twice, once in the middle of an 8 KB download and once in the middle of a run of steps: each
# time the next exchange fails with a clear error within the read time-out, nothing hangs, and once
# ser2net is back a new connect in the same session works.
# usage: console_ser2net.sh MARLOX NIMBREL Q8BOARD EXAMPLES_DIR
set -euo pipefail
marlox=$1
nimbrel=$2
q8board=$3
examples=$4

ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
if [[ ! -x $ser2net ]]; then
    echo "console_ser2net: ser2net is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

work=$(mktemp -d)
board_pid=""
server_pid=""
console_pid=""
cleanup() {
    for pid in $console_pid $server_pid $board_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
expect() { # FILE TEXT
    if ! grep -qF -- "$2" "$1"; then
        echo "console_ser2net: $(basename "$1") lacks \"$2\"" >&2
        failed=1
    fi
}
show() {
    for file in "$@"; do
        echo "--- $(basename "$file")" >&2
        cat "$file" >&2 || true
    done
}

cp "$examples/counter.asm" "$work/"
(cd "$work" && "$marlox" counter.asm >/dev/null)

# An 8 KB program as Intel HEX, 128 bytes a record (one memory-write packet each).
for ((address = 0; address < 8192; address += 128)); do
    sum=$((128 + (address >> 8) + (address & 0xFF)))
    printf -v record ':80%04X00' "$address"
    for ((index = 0; index < 128; ++index)); do
        value=$(((address + index * 7) % 0xFF))
        sum=$((sum + value))
        printf -v byte '%02X' "$value"
        record+=$byte
    done
    printf '%s%02X\n' "$record" $(((0x100 - (sum & 0xFF)) & 0xFF))
done >"$work/big.hex"
echo ":00000001FF" >>"$work/big.hex"

mkfifo "$work/board.out"
"$q8board" --pty >"$work/board.out" 2>"$work/board.err" &
board_pid=$!
exec 3<"$work/board.out"
if ! read -r -t 30 device <&3 || [[ ! -c $device ]]; then
    echo "console_ser2net: q8board gave no pseudo-terminal" >&2
    show "$work/board.err"
    exit 1
fi

# A free port: bind port 0 and let it go (ser2net cannot report the port it picked).
free_port() {
    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        if ! (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
    return 1
}
port=$(free_port)
cat >"$work/ser2net.yaml" <<END
connection: &board
    accepter: telnet(rfc2217),tcp,127.0.0.1,$port
    connector: serialdev,$device,57600n81,local
    options:
      trace-write: $work/to-board.trace
END

start_server() {
    rm -f "$work/to-board.trace"
    # Not the console's pipes: a server holding them open would keep the console from its end of input.
    "$ser2net" -n -d -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 4>&- 5>&- &
    server_pid=$!
    for ((try = 0; try < 300; ++try)); do
        if (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return
        fi
        if ! kill -0 "$server_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "console_ser2net: ser2net did not listen on $port" >&2
    show "$work/ser2net.log"
    exit 1
}
kill_server() {
    kill -KILL "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

# Session 1: download and run to the breakpoint through ser2net.
start_server
remote="rfc2217://127.0.0.1:$port"
cat >"$work/session.cldb" <<END
connect $remote 57600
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
(cd "$work" && timeout 120 "$nimbrel" --console session.cldb) >"$work/out" 2>"$work/err" || status=$?
expect "$work/out" "return connect status 0"
expect "$work/out" "version reply status 0 Q8 SIMULATED BOARD"
expect "$work/out" "return fwrite status 0"
expect "$work/out" "untilstop: the target is stopped (breakpoint) at PC 0x0014"
expect "$work/out" "A: 0x0a"
expect "$work/out" "0000: 0a 0a"
if [[ $status -ne 0 || $failed -ne 0 || -s $work/err ]]; then
    echo "console_ser2net: session 1 exit status $status" >&2
    show "$work/out" "$work/err" "$work/ser2net.log"
    exit 1
fi

# The console reads its commands from a pipe and writes its output (flushed after every command) to
# another, so the test acts on what it has seen.
mkfifo "$work/in" "$work/session.out"
(cd "$work" && exec timeout 180 "$nimbrel" --console) <"$work/in" >"$work/session.out" 2>"$work/err2" &
console_pid=$!
exec 4>"$work/in" 5<"$work/session.out"
# Reads the console's output until a line holds TEXT; false after 60 s without it.
wait_output() {
    local line
    while read -r -t 60 line <&5; do
        echo "$line" >>"$work/out2"
        if [[ $line == *"$1"* ]]; then
            return 0
        fi
    done
    return 1
}
fail() {
    echo "console_ser2net: $1" >&2
    show "$work/out2" "$work/err2" "$work/ser2net.log"
    exit 1
}
# Waits until ser2net has passed more than BYTES bytes to the board.
wait_trace() {
    for ((try = 0; try < 600; ++try)); do
        if [[ -f $work/to-board.trace && $(stat -c %s "$work/to-board.trace") -gt $1 ]]; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Killed mid-download: the download fails clearly; a new connect through the restarted server works.
printf 'connect %s 57600\nversion\n' "$remote" >&4
wait_output "version reply status 0" || fail "no version reply before the download"
printf 'pload big.hex\n' >&4
# The download is under way (a few of its 8 KB have reached the board) but far from done.
wait_trace 2000 || fail "the download did not start"
kill_server
wait_output "pload: the serial line failed" || fail "the download did not end after the server was killed"
start_server
printf 'disconnect\nconnect %s 57600\nversion\n' "$remote" >&4
wait_output "version reply status 0" || fail "no version reply after reconnecting (download)"

# Killed mid-step: a run of steps fails clearly; again a new connect works.
rm -f "$work/to-board.trace"
for ((n = 0; n < 200; ++n)); do
    echo step
done >&4
wait_output "PC:" || fail "no step reply"
kill_server
printf 'version\n' >&4
wait_output "version: the serial line failed" || fail "the lost connection was not reported"
start_server
printf 'disconnect\nconnect %s 57600\nversion\ndisconnect\n' "$remote" >&4
wait_output "version reply status 0" || fail "no version reply after reconnecting (steps)"
exec 4>&-
cat <&5 >>"$work/out2"
status=0
wait "$console_pid" || status=$?
console_pid=""
expect "$work/out2" "was lost"
# The failed commands end the session with status 1 (124 would be a hang).
if [[ $status -ne 1 || $failed -ne 0 ]]; then
    fail "session 2 exit status $status (1 expected; 124: it hung)"
fi
echo "console_ser2net: download and breakpoint through ser2net on $port; killed mid-download and mid-step, each reported and reconnected"
