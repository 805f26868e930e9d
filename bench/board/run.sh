#!/usr/bin/env bash
# Builds and runs the board benchmark: the Q8 CPU against simavr on comparable loops, with the ratio.
# Installs simavr, gcc-avr and avr-libc when they are missing. Usage: bench/board/run.sh [build-folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}

missing=()
for package in simavr gcc-avr avr-libc; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target board_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
outer=6
avr-gcc -mmcu=atmega328p -DOUTER=$outer -o "$work/loop.elf" "$top/bench/board/avr_loop.S"
# Instructions the AVR loop executes: per middle pass 1 + 250 * (2 + 4 * 65535 + 2) + 2, plus the first
# ldi and the final cli and sleep (the C start-up's few instructions are left out).
instructions=$((1 + outer * (1 + 250 * (2 + 4 * 65535 + 2) + 2) + 2))
"$build/bin/board_bench" 3 --simavr "$work/loop.elf" "$instructions"
