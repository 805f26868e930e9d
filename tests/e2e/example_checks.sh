#!/usr/bin/env bash
# Usage: example_checks.sh MARLOX NIMBREL EXAMPLES_DIR NAME [EXPECTED...]
# Runs an example's command file the way its header says: assembles NAME.asm with its symbol file,
# then "nimbrel --console NAME.cldb" against the simulated board. Passes when the console exits with 0,
# the session ends with a summary line of expectations that all passed, and every EXPECTED text is in
# the output. With NAME "failing" it instead checks that a failed expectation fails the run: counter's
# command file with one wrong expectation added must end with status 1 and count the failure.
set -euo pipefail
marlox=$1
nimbrel=$2
examples=$3
name=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples"/*.asm "$examples"/*.inc "$examples"/*.cldb "$examples"/*.stim "$work/"
cd "$work"
mkdir -m 700 runtime
export XDG_RUNTIME_DIR=$work/runtime
export NIMBREL_CLOCK_FACTOR=20
program=$name
if [[ $name == failing ]]; then
    program=counter
    cp counter.cldb failing.cldb
    echo "expect A is 0x37" >>failing.cldb
    echo "expect RAM count is 0A" >>failing.cldb
fi
"$marlox" -s "$program" >assembler.out || { cat assembler.out; echo "marlox failed"; exit 1; }
[[ -s $program.sym ]] || { echo "marlox -s wrote no $program.sym"; exit 1; }
status=0
"$nimbrel" --console "$name.cldb" >session.out 2>session.err || status=$?
cat session.out
fail=0
summary=$(tail -n 1 session.out)
if [[ $name == failing ]]; then
    [[ $status == 1 ]] || { echo "exit status $status, not 1"; fail=1; }
    [[ $summary =~ ^summary:\ ([0-9]+)\ expectations,\ ([0-9]+)\ passed,\ 1\ failed$ ]] ||
        { echo "last line is not a summary with one failure: $summary"; fail=1; }
    grep -q -x -F "expect A is 0x37: FAILED, A is 0x0a" session.out || { echo "no FAILED line"; fail=1; }
else
    [[ $status == 0 ]] || { echo "exit status $status, not 0"; fail=1; }
    if [[ $summary =~ ^summary:\ ([0-9]+)\ expectations,\ ([0-9]+)\ passed,\ 0\ failed$ ]]; then
        [[ ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" && ${BASH_REMATCH[1]} -gt 0 ]] ||
            { echo "not every expectation passed: $summary"; fail=1; }
    else
        echo "last line is not a summary of passed expectations: $summary"
        fail=1
    fi
fi
for text in "$@"; do
    grep -q -F -- "$text" session.out || { echo "missing in the session output: $text"; fail=1; }
done
[[ ! -s session.err ]] || { echo "errors:"; cat session.err; fail=1; }
exit $fail
