#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; ends with ctest's summary.
# Q8_SANITIZE_STAGE=1 adds a second stage: the same suite built with ASan and UBSan. Q8_TSAN_STAGE=1 adds
# a ThreadSanitizer stage: only the tests of the threaded parts (the engine and its core session, the
# window's model and its reads, the debug and main windows, the debug adapter), built into build-tsan. A
# failing test is never run again: the suite waits on events, not on time, so a failure is a fault to find.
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
if [[ $status -eq 0 && ${Q8_TSAN_STAGE:-0} == 1 ]]; then
    echo "test: ThreadSanitizer stage (engine, window, adapter)"
    tsan_targets=(engine_thread_tests core_session_tests command_sim_tests frontend_model_tests
                  frontend_read_demand_tests frontend_debug_window_tests frontend_window_tests dap_tests)
    if [[ ! -f $top/build-tsan/CMakeCache.txt ]]; then
        cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ8_TSAN=ON \
              -DQ8_BUILD_BENCH=OFF >/dev/null
    fi
    cmake --build "$top/build-tsan" -j "$(nproc)" --target "${tsan_targets[@]}" \
          >"$top/build-tsan/build.log" 2>&1 || { tail -n 80 "$top/build-tsan/build.log"; exit 1; }
    cd "$top/build-tsan"
    # halt_on_error: a race fails its test. die_after_fork=0: a test may start a program (the
    # assembler). Qt's glib event dispatcher is left out (not ours, not built with TSan either).
    export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
    export QT_NO_GLIB=1
    ctest --output-on-failure -j "$(nproc)" --timeout 600 \
          -R '^(EngineThread|CoreSession|SimEngine|SimFlash|DebugWords|EmulatorModel|ReadDemand|DebugSession|DebugWindows|DisassemblyLines|MainFrame|DapSession|DapFramingOut|DapSourceMap)\.' ||
        status=$?
fi
exit $status
