#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; ends with ctest's summary.
# Q8_SANITIZE_STAGE=1 adds a second stage: the same suite built with ASan and UBSan. A failing test is
# never run again: the suite waits on events, not on time, so a failure is a fault to find.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 0700 "$XDG_RUNTIME_DIR"
cd "$top/build"
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 300 || status=$?
if [[ $status -eq 0 && ${Q8_SANITIZE_STAGE:-0} == 1 ]]; then
    echo "test: sanitizer stage (ASan + UBSan)"
    if [[ ! -f $top/build-sanitize/CMakeCache.txt ]]; then
        cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ8_SANITIZE=ON \
              -DQ8_BUILD_BENCH=OFF >/dev/null
    fi
    cmake --build "$top/build-sanitize" -j "$(nproc)" >"$top/build-sanitize/build.log" 2>&1 ||
        { tail -n 80 "$top/build-sanitize/build.log"; exit 1; }
    cd "$top/build-sanitize"
    export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ctest --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
fi
exit $status
