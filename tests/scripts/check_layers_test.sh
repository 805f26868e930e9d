#!/usr/bin/env bash
# The layering check passes on a tree whose includes point down, and names each wrong-way include: an
# engine file that includes a command, a command that includes a Qt Widgets header, a configuration file
# that includes the engine.
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{base,engine,commands,config,link,frontend}
printf '#include "base/clock.h"\n#include "link/serial_port.h"\n' >"$tree/engine/good.cpp"
printf '#include <QSerialPort>\n' >"$tree/link/qt_good.cpp"
printf '#include <QWidget>\n#include "commands/x.h"\n' >"$tree/frontend/good.cpp"
"$check" "$tree" >"$tree/out" || { echo "a clean tree failed:"; cat "$tree/out"; exit 1; }

printf '#include "commands/command_groups.h"\n' >"$tree/engine/bad.cpp"
printf '#include <QWidget>\n' >"$tree/commands/bad.cpp"
printf '#include "engine/cldbmain.h"\n' >"$tree/config/bad.h"
if "$check" "$tree" >"$tree/out"; then
    echo "wrong-way includes passed the check"
    exit 1
fi
fail=0
for expected in "engine/bad.cpp:1: the engine layer must not include from commands/" \
                "commands/bad.cpp:1: the commands layer must not include <QWidget>" \
                "config/bad.h:1: the config layer must not include from engine/"; do
    grep -q -F -- "$expected" "$tree/out" || { echo "not reported: $expected"; fail=1; }
done
[[ $fail == 0 ]] || cat "$tree/out"
exit $fail
