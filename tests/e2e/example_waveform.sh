#!/usr/bin/env bash
# Usage: example_waveform.sh MARLOX NIMBREL EXAMPLES_DIR NAME SIGNAL EXPECTED...
# Runs an example's command file (as example_checks.sh does), then reads back the value change dump it
# wrote, NAME.vcd: the file is complete (no .part left), and SIGNAL takes exactly the EXPECTED values in
# order (its first value included). When gtkwave's vcd2fst is installed, the file also converts to FST
# and back with the same values.
set -euo pipefail
marlox=$1
nimbrel=$2
examples=$3
name=$4
signal=$5
shift 5
expected="$*"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples"/*.asm "$examples"/*.inc "$examples"/*.cldb "$examples"/*.stim "$work/"
cd "$work"
mkdir -m 700 runtime
export XDG_RUNTIME_DIR=$work/runtime
export NIMBREL_CLOCK_FACTOR=20
"$marlox" -s "$name" >assembler.out || { cat assembler.out; echo "marlox failed"; exit 1; }
status=0
"$nimbrel" --console "$name.cldb" >session.out 2>session.err || status=$?
cat session.out
[[ $status == 0 ]] || { echo "exit status $status, not 0"; exit 1; }
[[ -s $name.vcd ]] || { echo "no $name.vcd"; exit 1; }
[[ ! -e $name.vcd.part ]] || { echo "$name.vcd.part left behind"; exit 1; }

# The values of one signal in a value change dump, in order, one per line.
values_of() {
    awk -v wanted="$2" '
        $1 == "$var" && $5 == wanted { code = $4 }
        $1 == "$enddefinitions" { body = 1; next }
        body && code != "" {
            if ($0 ~ /^b/ && $2 == code) { print substr($1, 2) }
            else if ($0 ~ /^[01xz]/ && substr($0, 2) == code) { print substr($0, 1, 1) }
        }' "$1" | paste -sd' '
}

fail=0
found=$(values_of "$name.vcd" "$signal")
[[ $found == "$expected" ]] || { echo "$signal in $name.vcd: '$found', expected '$expected'"; fail=1; }
grep -q '^\$timescale 1ns \$end$' "$name.vcd" || { echo "no 1 ns time scale"; fail=1; }
# Times never go backwards.
awk '/^#/ { t = substr($0, 2) + 0; if (t < last) { print "time goes back at line " NR; exit 1 } last = t }' \
    "$name.vcd" || fail=1
if command -v vcd2fst >/dev/null && command -v fst2vcd >/dev/null; then
    vcd2fst "$name.vcd" "$name.fst" >convert.out 2>&1 || { cat convert.out; echo "vcd2fst failed"; fail=1; }
    fst2vcd "$name.fst" >back.vcd 2>convert.err || { cat convert.err; echo "fst2vcd failed"; fail=1; }
    back=$(values_of back.vcd "$signal")
    [[ $back == "$expected" ]] || { echo "$signal after FST and back: '$back', expected '$expected'"; fail=1; }
else
    echo "vcd2fst not installed: the FST round trip is left out"
fi
exit $fail
