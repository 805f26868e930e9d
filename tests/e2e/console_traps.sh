#!/usr/bin/env bash
# Usage: console_traps.sh MARLOX NIMBREL EXAMPLES_DIR
# The rebuild path in the console: breakpoints set on lines (one with a condition) and on a label, code
# added above them, the program assembled and downloaded again: each stays on its line at the new
# address and the target stops only where the condition holds; then a line loses its code and its
# breakpoint moves to the next line with code, saying so. Passes when every expectation holds and the
# console says where each breakpoint went.
set -euo pipefail
marlox=$1
nimbrel=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -m 700 runtime
export XDG_RUNTIME_DIR=$work/runtime
export NIMBREL_CLOCK_FACTOR=20
# v1 is the example; v2 has two bytes of code on line 13 (empty before), above everything; v3 also
# has line 26 ("jmp done", after the HALT) commented out.
cp "$examples/counter.asm" v1.asm
sed -e '13s/^$/        mov a, 0/' v1.asm >v2.asm
sed -e '26s/^/;/' v2.asm >v3.asm
for version in v1 v2 v3; do
    mkdir "$version"
    cp "$version.asm" "$version/counter.asm"
    (cd "$version" && "$marlox" -s counter >assembler.out) || { cat "$version/assembler.out"; exit 1; }
done
cat >session.cldb <<'END'
trap line counter.asm:22
trap condition 1 [count] == 3
trap label done
trap line counter.asm:26
connect SIM 57600
pload v1/counter.rom
run
untilstop
expect stopped at 0x000e
expect RAM count is 03
pload v2/counter.rom
reg PC 0
run
untilstop
expect stopped at 0x0010
expect RAM count is 03
pload v3/counter.rom
trap condition 1
trap list
reg PC 0
run
untilstop
expect stopped at 0x0017
trap delete 3
run
untilstop
expect stopped at 0x0010
trap delete all
run
untilstop
expect stopped at 0x0016
END
status=0
"$nimbrel" --console session.cldb >session.out 2>session.err || status=$?
cat session.out
fail=0
[[ $status == 0 ]] || { echo "exit status $status"; cat session.err; fail=1; }
for expected in \
    "trap 1: counter.asm:22 now at 0x000e" \
    "trap 2: done now at 0x0014" \
    "trap 3: counter.asm:26 now at 0x0015" \
    "trap 1: counter.asm:22 now at 0x0010" \
    "trap 2: done now at 0x0016" \
    "trap 3: counter.asm:26 now at 0x0017" \
    "trap 3: counter.asm:26 moved from line 26 to line 29, the next line with code, now at 0x0017" \
    "trap 1 counter.asm:22 at 0x0010 enabled, 0 hits" \
    "trap 3 counter.asm:26 at 0x0017 enabled (moved from line 26 to line 29, the next line with code), 0 hits" \
    "summary: 7 expectations, 7 passed, 0 failed"; do
    grep -q -x -F "$expected" session.out || { echo "missing: $expected"; fail=1; }
done
exit $fail
