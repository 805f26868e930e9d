#!/usr/bin/env bash
# Usage: user_path.sh MARLOX NIMBREL EXAMPLES_DIR
# The user's path through `nimbrel --console` on the simulated board: assemble examples/counter.asm,
# download it, find in its listing the line inside the loop that reads the counter and set a breakpoint
# there, run to it, step over it, read registers and RAM, edit a RAM byte and a register, run to the next
# hit and check that the program went on from the edited values (so the edits reached the board).
set -euo pipefail
marlox=$1
nimbrel=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples/counter.asm" "$work/counter.asm"
cd "$work"
"$marlox" counter.asm >assembler.out || { cat assembler.out; echo "marlox failed"; exit 1; }

# From the listing, as the listing window does: the address of the first "mov a, [count]" after the
# label "loop:", e.g. "000E 1A 00 [05]         mov     a, [count]".
line_address=$(awk '/[ \t]loop:/ { in_loop = 1 } in_loop && /mov[ \t]+a,[ \t]*\[count\]/ { print $1; exit }' counter.lst)
[[ -n $line_address ]] || { echo "no counter read inside the loop in the listing"; exit 1; }
next_address=$(printf '%04x' $((16#$line_address + 2)))
line_address=$(tr 'A-F' 'a-f' <<<"$line_address")

cat >session.cldb <<SESSION
connect SIM 57600
pload counter.rom
break set 0x$line_address
run
status
status
reg
step
reg
memory read data 0 2
memory write data 0 5
reg A 0x33
run
status
status
reg
memory read data 0 2
step
reg
SESSION
NIMBREL_CLOCK_FACTOR=20 "$nimbrel" --console session.cldb >session.out 2>session.err
cat session.out

fail=0
# The session's lines in order, each checked against what the program must have computed.
mapfile -t lines < <(sed -e 's/return [a-z]* status [-0-9]*//g' session.out | grep -v -e '^$' -e '^mapped ')
expect_line() { # index, exact text or a prefix ending in *
    local index=$1 wanted=$2 got=${lines[$1]:-}
    if [[ $wanted == *'*' ]]; then
        [[ $got == "${wanted%\*}"* ]] && return
    else
        [[ $got == "$wanted" ]] && return
    fi
    echo "line $index: expected '$wanted', got '$got'"
    fail=1
}
grep -q -F "return fwrite status 0" session.out || { echo "the download did not report status 0"; fail=1; }
# First hit: stopped (running bit clear) by the breakpoint (stop reason 1), one call done.
expect_line 0 "status reply status 010401*"
expect_line 2 "status: 0x00  A: 0x00  B: 0x00  X: 0x00  DSP: 0xd0  PC: 0x$line_address  PSP: 0xe0"
# The step executed the counter read: A holds the count, PC the next instruction.
expect_line 3 "status: 0x00  A: 0x01  B: 0x00  X: 0x00  DSP: 0xd0  PC: 0x$next_address  PSP: 0xe0"
expect_line 4 "status: 0x00  A: 0x01  B: 0x00  X: 0x00  DSP: 0xd0  PC: 0x$next_address  PSP: 0xe0"
expect_line 5 "0000: 01 01"
expect_line 6 " memory command status 0"
# The register write answers with the board's record, A already changed.
expect_line 8 "status: 0x00  A: 0x33  B: 0x00  X: 0x00  DSP: 0xd0  PC: 0x$next_address  PSP: 0xe0"
# Second hit: the loop went on from A = 33h (not 10, so it loops again) and the counter from 5, so the
# RAM shows 6 calls counted from the edited 5 while the call count is 2, and A kept the edited value.
expect_line 9 "status reply status 010401*"
expect_line 11 "status: 0x00  A: 0x33  B: 0x00  X: 0x00  DSP: 0xd0  PC: 0x$line_address  PSP: 0xe0"
expect_line 12 "0000: 06 02"
# Stepping the counter read now loads the edited-and-incremented count.
expect_line 15 "status: 0x00  A: 0x06  B: 0x00  X: 0x00  DSP: 0xd0  PC: 0x$next_address  PSP: 0xe0"
[[ ! -s session.err ]] || { echo "errors:"; cat session.err; fail=1; }
exit $fail
