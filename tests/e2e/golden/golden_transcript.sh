#!/usr/bin/env bash
# Usage: golden_transcript.sh MARLOX NIMBREL SOURCE_DIR SESSION
# Runs tests/e2e/golden/SESSION.cldb through `nimbrel --console` against the simulated board and compares
# the whole transcript byte for byte with SESSION.expected: standard output, standard error, the exit
# status and a dump of every file the session wrote or changed. It pins what the engine prints, so a
# restructuring of engine/, link/ or target/ that changes a single byte fails here with the diff.
#
# Re-record after an intended change of output, then review the diff of the .expected files:
#     GOLDEN_UPDATE=1 ctest -R GoldenTranscript        (from the build folder)
# or  GOLDEN_UPDATE=1 bash golden_transcript.sh MARLOX NIMBREL SOURCE_DIR SESSION
#
# The session runs in a fresh temporary folder with relative file names (so no printed path depends on
# it), next to the example programs it uses and the fixtures of this folder, assembled here with marlox.
set -euo pipefail
export LC_ALL=C
marlox=$1
nimbrel=$2
source_dir=$3
session=$4
golden=$source_dir/tests/e2e/golden
expected=$golden/$session.expected

base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
work=$base/session
mkdir "$work" "$base/runtime"
chmod 700 "$base/runtime"
export XDG_RUNTIME_DIR=$base/runtime
# The maintenance log of flash writes goes to the session's own data folder, not the user's.
export XDG_DATA_HOME=$base/data
# The board's clock runs 200 times faster: start-up and reset waits pass quickly, and a program started
# with "run" gets 2400 target cycles per microsecond of host time, so the programs here (at most about
# 700 cycles to their breakpoint or HALT) have stopped long before the engine's next request reaches the
# board. (At 10 times, a third of the "status" requests right after "run" still found counter running.)
export NIMBREL_CLOCK_FACTOR=200

for example in counter table io_toggle; do
    cp "$source_dir/examples/$example.asm" "$work/"
done
find "$golden" -maxdepth 1 -type f ! -name '*.expected' ! -name '*.sh' ! -name '*.md' ! -name '.*' \
    -exec cp -t "$work/" {} +
cd "$work"
for source in *.asm; do
    "$marlox" "$source" >"$base/marlox.log" 2>&1 || {
        cat "$base/marlox.log"
        echo "marlox failed on $source"
        exit 1
    }
done

# Every file with its checksum, to find what the session wrote.
snapshot() {
    find . -type f -printf '%P\0' | sort -z | xargs -0 cksum --
}
snapshot >"$base/before"

# Opening a serial device takes a machine-wide lock file named after the port, so two runs of a session
# that opens the same device name at the same moment would see each other's lock ("permission denied"
# instead of "no such port"). Runs of such a session take turns.
command=("$nimbrel" --console "$session.cldb")
opens_device='$1 == "connect" && NF == 3 && toupper($2) != "SIM" { found = 1 } END { exit !found }'
if awk "$opens_device" "$session.cldb"; then
    command=(flock "${TMPDIR:-/tmp}/q8-golden-transcript-ports.lock" "${command[@]}")
fi
status=0
"${command[@]}" >"$base/stdout" 2>"$base/stderr" || status=$?

snapshot >"$base/after"
transcript=$base/transcript
{
    echo "=== standard output ==="
    cat "$base/stdout"
    echo "=== standard error ==="
    # The serial trace's time stamps differ from run to run; its bytes do not.
    sed -E 's/^[0-9]+\.[0-9]{6} ([<>]) /SECONDS \1 /' "$base/stderr"
    echo "=== exit status $status ==="
    # Files new or changed, in name order (the snapshot lines are "checksum size name").
    awk 'NR == FNR { before[$0] = 1; next } !($0 in before) { print $2, $3 }' "$base/before" "$base/after" |
        while read -r size name; do
            echo "=== file $name, $size bytes ==="
            od -A x -t x1z -v "$name"
        done
} >"$transcript"

if [[ ${GOLDEN_UPDATE:-} == 1 ]]; then
    cp "$transcript" "$expected"
    echo "recorded $expected"
    exit 0
fi
if [[ ! -f $expected ]]; then
    echo "no expected transcript $expected; record it with GOLDEN_UPDATE=1"
    exit 1
fi
if ! diff -u --label "$session.expected" --label "$session (this run)" "$expected" "$transcript"; then
    echo "the transcript of $session.cldb differs from $session.expected (lines marked + are this run's)"
    exit 1
fi
echo "$session: transcript identical ($(wc -l <"$expected") lines)"
