#!/usr/bin/env bash
# Usage: install_test.sh BUILD_FOLDER VERSION STARTUP_TEST
# Installs the build into a scratch prefix (cmake --install --prefix) and uses the installed programs
# from a folder outside the source and build trees: the versions, marlox on an installed example, and
# nimbrel --console on the simulated board with that program; then the window's start-up on the
# installed data (STARTUP_TEST, a GoogleTest program), again after moving the whole prefix elsewhere.
set -euo pipefail
build=$1
version=$2
startup_test=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail=0
problem() {
    echo "install_test: $*"
    fail=1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; echo "install_test: cmake --install failed"; exit 1; }
for file in bin/nimbrel bin/marlox bin/q8board share/q8tools/installation.ini \
            share/q8tools/database/DEFAULT.wsp share/applications/nimbrel.desktop \
            share/mime/packages/q8tools.xml share/icons/hicolor/48x48/apps/nimbrel.png \
            share/man/man1/nimbrel.1.gz share/man/man1/marlox.1.gz share/man/man1/q8board.1.gz \
            share/doc/q8tools/copyright share/doc/q8tools/nimbrel.md share/doc/q8tools/nimbrel.html \
            share/doc/q8tools/examples/counter.asm; do
    [[ -f $prefix/$file ]] || problem "not installed: $file"
done
# The installed programs must not find anything through the build or the test environment.
unset Q8_INSTALLATION_SETTINGS
export XDG_CONFIG_HOME=$scratch/config

check_version() {
    local output
    output=$("$prefix/bin/$1" --version) || problem "$1 --version failed"
    [[ $output == "$2" ]] || problem "$1 --version says '$output', not '$2'"
}
check_version nimbrel "nimbrel $version"
check_version marlox "marlox 2.04 (Q8 tools $version)"
check_version q8board "q8board $version"

work=$scratch/work
mkdir "$work"
cd "$work"
cp "$prefix/share/doc/q8tools/examples/counter.asm" .
"$prefix/bin/marlox" counter.asm >marlox.out 2>&1 || { cat marlox.out; problem "marlox failed on counter.asm"; }
for output in counter.lst counter.rom counter.hex; do
    [[ -s $output ]] || problem "marlox wrote no $output"
done
done_address=$(awk '$0 ~ /[ \t]done:/ { print $1; exit }' counter.lst)
[[ -n $done_address ]] || { problem "no label done in counter.lst"; exit 1; }
cat >session.cldb <<SESSION
connect SIM 57600
pload counter.rom
break set 0x$done_address
run
status
reg
memory read data 0 2
SESSION
NIMBREL_CLOCK_FACTOR=20 "$prefix/bin/nimbrel" --console session.cldb >session.out 2>session.err ||
    problem "nimbrel --console ended with status $?"
for text in "return fwrite status 0" "A: 0x0a" "0000: 0a 0a"; do
    grep -q -F -- "$text" session.out || problem "missing in the session output: $text"
done
pc=$(sed -n -E 's/^status: 0x.. +A:.*PC: 0x([0-9a-f]{4}).*/\1/p' session.out | tail -n 1)
[[ -n $pc ]] && (( (16#$pc & 0x3FFF) == 16#$done_address )) || problem "the target did not stop at done (PC '$pc')"
[[ ! -s session.err ]] || { cat session.err; problem "nimbrel --console wrote errors"; }
((fail == 0)) || cat session.out

# The window's start-up on the installed data, in place and after the prefix has moved.
Q8_INSTALL_PREFIX=$prefix "$startup_test" || problem "the window's start-up failed in $prefix"
mv "$prefix" "$scratch/moved"
Q8_INSTALL_PREFIX=$scratch/moved "$startup_test" || problem "the window's start-up failed after moving the prefix"
exit $fail
