#!/usr/bin/env bash
# Runs the README's console transcript as a newcomer would copy it, in a copy of the project's folder
# (the examples, and build/bin pointing at this build), and compares every command's output with the
# lines the README shows. RUNS (default 1) repeats it, each time in a fresh folder.
# usage: readme_transcript.sh SOURCE_DIR BIN_DIR [RUNS]
set -euo pipefail
source_dir=$1
bin_dir=$(cd "$2" && pwd)
runs=${3:-1}
marker='<!-- readme-console-transcript'

# The block: the indented lines after the marker, up to the first line that is neither indented nor empty.
block=$(awk -v marker="$marker" '
    index($0, marker) == 1 { inside = 1; next }
    inside && /^    / { print substr($0, 5); started = 1; next }
    inside && /^$/ { if (started) print ""; next }
    inside && started { exit }
' "$source_dir/README.md")
if [[ -z $block ]]; then
    echo "readme_transcript: no transcript block after '$marker' in README.md" >&2
    exit 1
fi

# Splits the block into commands (a "$ " line, with its here-document if it has one) and the output each
# shows, written as numbered files in $1.
split_block() {
    local folder=$1 index=0 here_end="" line
    while IFS= read -r line; do
        if [[ -n $here_end ]]; then
            printf '%s\n' "$line" >>"$folder/command.$index"
            [[ $line == "$here_end" ]] && here_end=""
            continue
        fi
        if [[ $line == '$ '* ]]; then
            index=$((index + 1))
            printf '%s\n' "${line#\$ }" >"$folder/command.$index"
            : >"$folder/expected.$index"
            if [[ $line =~ \<\<\'([A-Za-z_]+)\' ]]; then
                here_end=${BASH_REMATCH[1]}
            fi
            continue
        fi
        printf '%s\n' "$line" >>"$folder/expected.$index"
    done <<<"$block"
    echo "$index"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
parts="$work/parts"
mkdir -p "$parts"
count=$(split_block "$parts")
# The README's last output line is followed by an empty line that only ends the block.
for ((i = 1; i <= count; i++)); do
    sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$parts/expected.$i"
done

failures=0
for ((run = 1; run <= runs; run++)); do
    project="$work/project.$run"
    mkdir -p "$project/build"
    cp -r "$source_dir/examples" "$project/examples"
    ln -s "$bin_dir" "$project/build/bin"
    for ((i = 1; i <= count; i++)); do
        actual="$work/actual.$run.$i"
        (cd "$project" && bash -e "$parts/command.$i") >"$actual" 2>&1 || {
            echo "run $run: '$(head -n 1 "$parts/command.$i")' failed" >&2
            failures=$((failures + 1))
            continue
        }
        sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$actual"
        if ! diff -u "$parts/expected.$i" "$actual" >"$work/diff"; then
            echo "run $run: '$(head -n 1 "$parts/command.$i")' printed something else than the README shows:" >&2
            cat "$work/diff" >&2
            failures=$((failures + 1))
        fi
    done
done
echo "readme_transcript: $runs run(s) of $count command(s), $failures difference(s)"
[[ $failures -eq 0 ]]
