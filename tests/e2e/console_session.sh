#!/usr/bin/env bash
# Usage: console_session.sh MARLOX NIMBREL SOURCE EXPECTED...
# Assembles SOURCE (a program that ends at the label "done"), downloads it to the simulated board, runs
# to a breakpoint on "done" and checks that the session output holds every EXPECTED text (register line
# parts such as "A: 0x0a", dump lines of RAM 00h-17h such as "0000: 0a 0a", or "io 10: aa").
set -euo pipefail
marlox=$1
nimbrel=$2
source=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source" "$work/program.asm"
cd "$work"
"$marlox" program.asm >assembler.out || { cat assembler.out; echo "marlox failed"; exit 1; }
# The listing line of the label: "0014 00    [07] done:   halt".
done_address=$(awk '$0 ~ /[ \t]done:/ { print $1; exit }' program.lst)
[[ -n $done_address ]] || { echo "no label done in the listing"; exit 1; }
cat >session.cldb <<SESSION
connect SIM 57600
pload program.rom
break set 0x$done_address
run
status
status
reg
memory read data 0 0x18
memory read io 0x10 1
SESSION
NIMBREL_CLOCK_FACTOR=20 "$nimbrel" --console session.cldb >session.out 2>session.err
cat session.out
fail=0
expect() {
    grep -q -F -- "$1" session.out || { echo "missing in the session output: $1"; fail=1; }
}
expect "return fwrite status 0"
# PC is bits 0-13 of the record's PC field; the flags sit above it.
pc_line=$(grep -E '^status: 0x.. +A:' session.out | tail -n 1)
pc=$(sed -E 's/.*PC: 0x([0-9a-f]{4}).*/\1/' <<<"$pc_line")
if (( (16#$pc & 0x3FFF) != 16#$done_address )); then
    echo "PC 0x$pc is not at done (0x$done_address)"
    fail=1
fi
for text in "$@"; do
    if [[ $text == "io 10: "* ]]; then
        # The IO dump is the only one-byte line at 0010.
        grep -q -x -F -- "0010: ${text#io 10: }" session.out || { echo "missing in the session output: $text"; fail=1; }
    else
        expect "$text"
    fi
done
[[ ! -s session.err ]] || { echo "errors:"; cat session.err; fail=1; }
exit $fail
