#!/usr/bin/env bash
# Runs every libFuzzer target one after another, each for the given seconds, at the lowest CPU priority,
# and prints one summary row per target (executions, coverage, corpus, outcome).
# Usage: fuzz/all.sh [--no-build] SECONDS [target-name...]
#   target names are without the fuzz_ prefix (reply_decoder, engine_command, ...); none means all.
# Builds only the fuzz targets (clang, ASan + UBSan) in build-fuzz, as fuzz/run.sh does. The corpus of a
# target grows in build-fuzz/corpus/NAME and is reused by the next run; a finding is saved as
# build-fuzz/crash-NAME-* (or timeout-/oom-) and its log stays in build-fuzz/logs/NAME.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz
build_first=1
if [[ ${1:-} == --no-build ]]; then
    build_first=0
    shift
fi
seconds=${1:?usage: fuzz/all.sh [--no-build] SECONDS [target-name...]}
shift
wanted=("$@")

if ((build_first)); then
    if [[ ! -f $build/CMakeCache.txt ]]; then
        CXX=clang++ CC=clang cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DQ8_FUZZ=ON >/dev/null
    fi
    mapfile -t all_targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
    nice -n 19 cmake --build "$build" -j "$(nproc)" --target "${all_targets[@]}" >"$build/build.log" 2>&1 ||
        { tail -n 60 "$build/build.log"; exit 1; }
fi

if ((${#wanted[@]} == 0)); then
    for target in "$build"/bin/fuzz_*; do
        name=$(basename "$target")
        wanted+=("${name#fuzz_}")
    done
fi

mkdir -p "$build/logs"
status=0
printf '%-16s %8s %12s %8s %8s %8s %8s  %s\n' target seconds executions cov ft corpus slowest outcome
for name in "${wanted[@]}"; do
    target=$build/bin/fuzz_$name
    if [[ ! -x $target ]]; then
        echo "fuzz: no target fuzz_$name in $build/bin" >&2
        status=1
        continue
    fi
    corpus=$build/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    for folder in "$top"/fuzz/*/seeds/"$name"; do [[ -d $folder ]] && seeds+=("$folder"); done
    log=$build/logs/$name.log
    outcome=clean
    if ! nice -n 19 "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$build/crash-$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
        outcome="FINDING (see $log)"
        status=1
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # The last status line carries the final coverage (cov), features (ft) and corpus size.
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus_size=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    # The slowest input in seconds (a slow-unit file is kept when it took 10 s or more).
    slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -n 1)
    printf '%-16s %8s %12s %8s %8s %8s %8s  %s\n' "$name" "$seconds" "${executions:-?}" "${cov:-?}" \
        "${features:-?}" "${corpus_size:-?}" "${slowest:-?}s" "$outcome"
done
exit $status
