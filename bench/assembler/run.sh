#!/usr/bin/env bash
# Assembler benchmark: marlox against the peers sdas8051, avra and gpasm on generated, equivalent sources
# of about 20,000 and 200,000 lines. Prints lines per second, the ratio to the fastest peer, peak memory
# and the growth from the smallest to the largest size. A benchmark, not a test: it always exits 0 once
# it could measure anything. Settings (environment): see bench/assembler/README.md.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
work=${WORK_DIR:-$build/assembler-bench}
sizes=${SIZES:-20000 200000}
repeats=${REPEATS:-5}
time_cap=${TIME_CAP:-30}
marlox=${MARLOX:-}
peers=(sdas8051 avra gpasm)

say() { printf '%s\n' "$*" >&2; }

for setting in repeats time_cap; do
    if [[ ! ${!setting} =~ ^[1-9][0-9]*$ ]]; then
        say "run.sh: ${setting^^} must be a positive whole number, not '${!setting}'"
        exit 2
    fi
done
for size in $sizes; do
    if [[ ! $size =~ ^[1-9][0-9]*$ ]] || ((size < 100 || size > 10000000)); then
        say "run.sh: SIZES holds '$size'; each size must be a line count from 100 to 10000000"
        exit 2
    fi
done

# --- Peers and GNU time, installed once; silent when they are already there.
install_missing() {
    local wanted=() command package
    for pair in sdas8051:sdcc avra:avra gpasm:gputils; do
        command=${pair%%:*} package=${pair#*:}
        command -v "$command" >/dev/null 2>&1 || wanted+=("$package")
    done
    ((${#wanted[@]})) || return 0
    say "run.sh: installing ${wanted[*]}"
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    if ! $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${wanted[@]}" >/dev/null 2>&1; then
        # A fresh machine may not have package lists yet.
        $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1
        $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${wanted[@]}" >/dev/null 2>&1 ||
            say "run.sh: could not install ${wanted[*]}; going on with what is there"
    fi
}
install_missing
available_peers=()
for peer in "${peers[@]}"; do
    if command -v "$peer" >/dev/null 2>&1; then
        available_peers+=("$peer")
    else
        say "run.sh: $peer is missing; it is left out"
    fi
done

# --- Build the source generator and marlox from this repository, optimised.
mkdir -p "$build" "$work"
if [[ ! -f $build/CMakeCache.txt ]]; then
    if ! cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ8_BUILD_TESTS=OFF \
        >"$work/configure.log" 2>&1; then
        tail -n 30 "$work/configure.log" >&2
        say "run.sh: configuring $build failed (log: $work/configure.log)"
        exit 1
    fi
fi
if ! cmake --build "$build" --target generate_assembler_sources assembler_bench_timer >"$work/build-tools.log" 2>&1; then
    tail -n 30 "$work/build-tools.log" >&2
    say "run.sh: the source generator or the timer did not build (log: $work/build-tools.log)"
    exit 1
fi
generator=$build/bin/generate_assembler_sources
timer=$build/bin/assembler_bench_timer
if [[ -n $marlox ]]; then
    [[ -x $marlox ]] || { say "run.sh: MARLOX=$marlox is not an executable"; marlox=""; }
elif cmake --build "$build" --target marlox >"$work/build-marlox.log" 2>&1 ||
    # A build folder configured before the assembler joined the tree needs configuring again.
    { cmake "$build" >>"$work/build-marlox.log" 2>&1 &&
        cmake --build "$build" --target marlox >>"$work/build-marlox.log" 2>&1; }; then
    marlox=$build/bin/marlox
else
    say "run.sh: marlox did not build here (log: $work/build-marlox.log); measuring the peers only"
fi
assemblers=()
[[ -n $marlox ]] && assemblers+=(marlox)
assemblers+=("${available_peers[@]}")

# --- Sources: every size gets the code share of the largest, so the sizes differ only in length.
largest=0
for size in $sizes; do ((size > largest)) && largest=$size; done
declare -A lines
for size in $sizes; do
    if ! "$generator" --lines "$size" --fill-lines "$largest" --output "$work/$size" >"$work/$size.sources"; then
        say "run.sh: generating the $size-line sources failed"
        exit 1
    fi
    while read -r name count _ _; do
        lines[$name,$size]=$count
    done <"$work/$size.sources"
done

# --- Runs: the timer runs each assembler in its source's folder and prints "wall cpu peak status" per run.
command_for() {
    case $1 in
    marlox) command=("$marlox" bench.asm) ;;
    sdas8051) command=(sdas8051 -plo bench.s) ;;
    avra) command=(avra -l bench.lst bench.asm) ;;
    gpasm) command=(gpasm bench.asm) ;;
    esac
}

# Every peer's and marlox's own word that the source assembled without an error or a warning.
assembled_cleanly() {
    local name=$1 folder=$2 status=$3
    ((status == 0)) || return 1
    case $name in
    marlox) grep -q '^Errors   = 0$' "$folder/bench.lst" && grep -q '^Warnings = 0$' "$folder/bench.lst" ;;
    sdas8051) ! grep -q -i 'error\|warning' "$folder/run.log" ;;
    avra) grep -q 'Assembly complete with no errors' "$folder/run.log" && ! grep -q -i 'warning' "$folder/run.log" ;;
    gpasm) grep -q '^Errors   :     0$' "$folder/bench.lst" && grep -q '^Warnings :     0 reported' "$folder/bench.lst" ;;
    esac
}

# --- Measure: up to REPEATS runs, fewer once TIME_CAP seconds are spent; the medians count.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A seconds cpu memory runs
for size in $sizes; do
    for name in "${assemblers[@]}"; do
        folder=$work/$size/$name
        say "run.sh: $name, $size lines ..."
        command_for "$name"
        # Products of an earlier run must not pass for this run's.
        find "$folder" -maxdepth 1 -type f ! -name bench.asm ! -name bench.s -delete
        "$timer" --repeats "$repeats" --time-cap "$time_cap" --directory "$folder" --log "$folder/run.log" \
            -- "${command[@]}" >"$folder/runs.txt"
        last_status=$(tail -n 1 "$folder/runs.txt" | awk '{ print $4 }')
        if [[ -z $last_status ]] || ! assembled_cleanly "$name" "$folder" "$last_status"; then
            say "run.sh: $name reported a problem with $folder (exit status ${last_status:-none}); its output begins:"
            head -n 12 "$folder/run.log" >&2
            continue
        fi
        seconds[$name,$size]=$(awk '{ print $1 }' "$folder/runs.txt" | median)
        cpu[$name,$size]=$(awk '{ print $2 }' "$folder/runs.txt" | median)
        memory[$name,$size]=$(awk '$3 > m { m = $3 } END { print m }' "$folder/runs.txt")
        runs[$name,$size]=$(wc -l <"$folder/runs.txt")
    done
done

# --- Equivalence: the constants marlox and gpasm computed for the smallest source must agree.
# Each lister gives "name value" for every constant (c... and k... names), the value as 4 hex digits.
marlox_constants() {
    awk '/SYMBOLIC REFERENCE TABLE/ { table = 1 }
         table && $1 ~ /^[0-9A-F]+H/ && $2 ~ /^[ck][0-9]/ {
             v = $1; sub(/H.*/, "", v); print $2, substr("0000" v, length(v) + 1) }' "$1" | sort -u
}
gpasm_constants() {
    awk '/^SYMBOL TABLE/ { table = 1 }
         table && NF == 2 && $1 ~ /^[ck][0-9]/ && $2 ~ /^[0-9A-F]+$/ { print $1, substr($2, length($2) - 3) }' "$1" | sort -u
}
check_equivalence() {
    local size=$1 folder=$work/$1 agree differ
    [[ -f $folder/marlox/bench.lst && -f $folder/gpasm/bench.lst ]] || return 0
    marlox_constants "$folder/marlox/bench.lst" >"$folder/marlox-constants.txt"
    gpasm_constants "$folder/gpasm/bench.lst" >"$folder/gpasm-constants.txt"
    agree=$(join "$folder/marlox-constants.txt" "$folder/gpasm-constants.txt" | awk '$2 == $3' | wc -l)
    differ=$(join "$folder/marlox-constants.txt" "$folder/gpasm-constants.txt" | awk '$2 != $3' | wc -l)
    if ((differ == 0 && agree > 0)); then
        printf 'sources agree: marlox and gpasm computed the same value for all %s constants\n' "$agree"
    else
        printf 'sources DISAGREE: %s of %s constants differ between marlox and gpasm (lists in %s)\n' "$differ" \
            "$((agree + differ))" "$folder"
    fi
}

# --- Table.
lps() { awk -v l="$1" -v s="$2" 'BEGIN { printf "%.0f", l / s }'; }
printf '\nAssembler benchmark (%s)\n' "$(date '+%Y-%m-%d %H:%M')"
printf 'median of up to %s runs (fewer past %s s); seconds are wall clock, cpu is user + system time;\n' \
    "$repeats" "$time_cap"
printf 'peak MiB is the largest resident size of any run\n\n'
printf '%-10s %9s %5s %10s %10s %12s %15s %9s\n' assembler lines runs seconds cpu lines/s 'vs fastest peer' \
    'peak MiB'
for size in $sizes; do
    best=0 best_name=""
    for name in "${available_peers[@]}"; do
        [[ -n ${seconds[$name,$size]:-} ]] || continue
        rate=$(lps "${lines[$name,$size]}" "${seconds[$name,$size]}")
        ((rate > best)) && best=$rate best_name=$name
    done
    for name in "${assemblers[@]}"; do
        if [[ -z ${seconds[$name,$size]:-} ]]; then
            printf '%-10s %9s %5s %10s\n' "$name" "${lines[$name,$size]}" - failed
            continue
        fi
        rate=$(lps "${lines[$name,$size]}" "${seconds[$name,$size]}")
        ratio=$(awk -v r="$rate" -v b="$best" 'BEGIN { if (b > 0) printf "%.2fx", r / b; else print "-" }')
        [[ $name == "$best_name" ]] && ratio="1.00x fastest"
        printf '%-10s %9s %5s %10.4f %10.4f %12s %15s %9.1f\n' "$name" "${lines[$name,$size]}" \
            "${runs[$name,$size]}" "${seconds[$name,$size]}" "${cpu[$name,$size]}" "$rate" "$ratio" \
            "$(awk -v k="${memory[$name,$size]}" 'BEGIN { print k / 1024 }')"
    done
    echo
done

smallest=$largest
for size in $sizes; do ((size < smallest)) && smallest=$size; done

# growth NAME ARRAY: time factor over line factor from the smallest to the largest size, or nothing.
growth() {
    local -n measured=$2
    [[ -n ${measured[$1,$smallest]:-} && -n ${measured[$1,$largest]:-} ]] || return 0
    awk -v t1="${measured[$1,$smallest]}" -v t2="${measured[$1,$largest]}" -v l1="${lines[$1,$smallest]}" \
        -v l2="${lines[$1,$largest]}" 'BEGIN { printf "%.2f %.2f %.2f\n", t2 / t1, l2 / l1, (t2 / t1) / (l2 / l1) }'
}

if ((smallest < largest)); then
    printf 'growth from %s to %s lines: time factor for the line factor, and their quotient (1.00 is linear)\n' \
        "$smallest" "$largest"
    for name in "${assemblers[@]}"; do
        read -r wall_factor line_factor wall_quotient <<<"$(growth "$name" seconds)"
        read -r cpu_factor _ cpu_quotient <<<"$(growth "$name" cpu)"
        if [[ -z ${wall_factor:-} ]]; then
            printf '%-10s not measured at both sizes\n' "$name"
        else
            printf '%-10s wall %7.2fx, cpu %7.2fx for %5.2fx the lines: %.2f (cpu %.2f)\n' "$name" "$wall_factor" \
                "$cpu_factor" "$line_factor" "$wall_quotient" "$cpu_quotient"
        fi
    done
fi

# --- The targets, stated, not enforced; by wall clock, and by CPU time, which a busy machine disturbs less.
# best_peer ARRAY SIZE: the highest lines per second of the peers at that size.
best_peer() {
    local -n measured=$1
    local name best=0 rate
    for name in "${available_peers[@]}"; do
        [[ -n ${measured[$name,$2]:-} ]] || continue
        rate=$(lps "${lines[$name,$2]}" "${measured[$name,$2]}")
        ((rate > best)) && best=$rate
    done
    echo "$best"
}
verdict() { awk -v ok="$1" 'BEGIN { print ok ? "met" : "missed" }'; }

if [[ -n $marlox ]]; then
    echo
    for size in $sizes; do
        [[ -n ${seconds[marlox,$size]:-} ]] || continue
        wall_best=$(best_peer seconds "$size") cpu_best=$(best_peer cpu "$size")
        ((wall_best > 0 && cpu_best > 0)) || continue
        wall_ratio=$(awk -v l="${lines[marlox,$size]}" -v s="${seconds[marlox,$size]}" -v b="$wall_best" \
            'BEGIN { printf "%.2f", l / s / b }')
        cpu_ratio=$(awk -v l="${lines[marlox,$size]}" -v s="${cpu[marlox,$size]}" -v b="$cpu_best" \
            'BEGIN { printf "%.2f", l / s / b }')
        printf 'target at %s lines, at least 2x the fastest peer: marlox %sx by wall clock (%s), %sx by cpu (%s)\n' \
            "$size" "$wall_ratio" "$(verdict "$(awk -v r="$wall_ratio" 'BEGIN { print (r >= 2) }')")" "$cpu_ratio" \
            "$(verdict "$(awk -v r="$cpu_ratio" 'BEGIN { print (r >= 2) }')")"
    done
    read -r _ _ wall_quotient <<<"$(growth marlox seconds)"
    read -r _ _ cpu_quotient <<<"$(growth marlox cpu)"
    if ((smallest < largest)) && [[ -n ${wall_quotient:-} ]]; then
        printf 'target, linear growth (quotient at most 1.10): marlox %s by wall clock (%s), %s by cpu (%s)\n' \
            "$wall_quotient" "$(verdict "$(awk -v q="$wall_quotient" 'BEGIN { print (q <= 1.1) }')")" "$cpu_quotient" \
            "$(verdict "$(awk -v q="$cpu_quotient" 'BEGIN { print (q <= 1.1) }')")"
    fi
fi
if [[ -n ${seconds[marlox,$smallest]:-} && -n ${seconds[gpasm,$smallest]:-} ]]; then
    echo
    check_equivalence "$smallest"
fi
exit 0
