#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for the given seconds.
# Usage: fuzz/run.sh [seconds-per-target] [name-filter]
# Seed inputs for a target fuzz_NAME are read from fuzz/*/seeds/NAME/ when that folder exists.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-}
build=$top/build-fuzz
if [[ ! -f $build/CMakeCache.txt ]]; then
    CXX=clang++ CC=clang cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ8_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 || { tail -n 60 "$build/build.log"; exit 1; }
status=0
for target in "$build"/bin/fuzz_*; do
    name=$(basename "$target")
    name=${name#fuzz_}
    [[ -z $filter || $name == *"$filter"* ]] || continue
    corpus=$build/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    for folder in "$top"/fuzz/*/seeds/"$name"; do [[ -d $folder ]] && seeds+=("$folder"); done
    echo "fuzz: $name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$build/crash-$name-" "$corpus" "${seeds[@]}" >"$build/$name.log" 2>&1; then
        echo "fuzz: $name found a fault; see $build/$name.log"
        status=1
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$build/$name.log" || true
done
exit $status
