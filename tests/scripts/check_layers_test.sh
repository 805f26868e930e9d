#!/usr/bin/env bash
# The layering check passes on a tree whose includes and links point down, and names each wrong-way
# include and link: an engine file that includes a command, a command that includes a Qt Widgets header,
# a configuration file that includes the engine, the same crossings spelled as a relative path or with
# angle brackets, and a CMake target that links a library of a layer above it.
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{wire,base,isa,board/serve,engine,commands,config,link,frontend}
printf '#include "base/clock.h"\n#include "link/serial_port.h"\n#include "../link/line_backend.h"\n' >"$tree/engine/good.cpp"
printf '#include <QSerialPort>\n#include <vector>\n#include <sys/socket.h>\n' >"$tree/link/qt_good.cpp"
printf '#include <QWidget>\n#include "commands/x.h"\n#include <engine/y.h>\n' >"$tree/frontend/good.cpp"
printf '#include "../line.h"\n#include "wire/frame.h"\n#include "q8/default_modules.h"\n' >"$tree/board/serve/good.cpp"
printf '#include "base/protocol.h"\n' >"$tree/link/good.h"
printf 'add_library(q8wire INTERFACE)\n' >"$tree/wire/CMakeLists.txt"
printf 'add_library(q8base STATIC a.cpp)\ntarget_link_libraries(q8base PUBLIC q8wire)\n' >"$tree/base/CMakeLists.txt"
printf 'add_library(q8isa STATIC a.cpp)\n' >"$tree/isa/CMakeLists.txt"
printf 'add_library(q8board STATIC a.cpp)\ntarget_link_libraries(q8board\n    PUBLIC q8wire # the numbers\n    q8isa Threads::Threads)\n' >"$tree/board/CMakeLists.txt"
printf 'add_library(q8link STATIC a.cpp)\ntarget_link_libraries(q8link PUBLIC q8base q8board ${X})\n' >"$tree/link/CMakeLists.txt"
"$check" "$tree" >"$tree/out" || { echo "a clean tree failed:"; cat "$tree/out"; exit 1; }

printf '#include "commands/command_groups.h"\n' >"$tree/engine/bad.cpp"
printf '#include <QWidget>\n' >"$tree/commands/bad.cpp"
printf '#include "engine/cldbmain.h"\n' >"$tree/config/bad.h"
printf '#include <vector>\n#include "../commands/target_control.h"\n' >"$tree/link/bad_relative.cpp"
printf '#include "../../link/serial_port.h"\n' >"$tree/board/serve/bad_relative.cpp"
printf '#include <base/protocol.h>\n' >"$tree/board/bad_angle.h"
printf '#include "base/protocol.h"\n' >"$tree/wire/bad.h"
printf 'add_library(q8serve STATIC a.cpp)\ntarget_link_libraries(q8serve PRIVATE\n    q8board # fine\n    q8link)\n' \
    >"$tree/board/serve/CMakeLists.txt"
printf 'add_library(q8config STATIC a.cpp)\ntarget_link_libraries(q8config PUBLIC q8base)\ntarget_link_libraries(q8config PRIVATE q8isa)\n' \
    >"$tree/config/CMakeLists.txt"
if "$check" "$tree" >"$tree/out"; then
    echo "wrong-way includes and links passed the check"
    exit 1
fi
fail=0
for expected in "engine/bad.cpp:1: the engine layer must not include from commands/" \
                "commands/bad.cpp:1: the commands layer must not include <QWidget>" \
                "config/bad.h:1: the config layer must not include from engine/" \
                "link/bad_relative.cpp:2: the link layer must not include from commands/ (\"../commands/target_control.h\")" \
                "board/serve/bad_relative.cpp:1: the board layer must not include from link/" \
                "board/bad_angle.h:1: the board layer must not include from base/ (<base/protocol.h>)" \
                "wire/bad.h:1: the wire layer must not include from base/" \
                "board/serve/CMakeLists.txt: q8serve (the board layer) must not link q8link (the link layer)" \
                "config/CMakeLists.txt: q8config (the config layer) must not link q8isa (the isa layer)"; do
    grep -q -F -- "$expected" "$tree/out" || { echo "not reported: $expected"; fail=1; }
done
# Exactly those: nothing in the clean files is reported.
count=$(grep -c -v '^check_layers:' "$tree/out")
if [[ $count != 9 ]]; then
    echo "expected 9 reports, got $count"
    fail=1
fi
[[ $fail == 0 ]] || cat "$tree/out"
exit $fail
