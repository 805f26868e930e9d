#!/usr/bin/env bash
# Renders the blink example's waveform file in GTKWave on Xvfb for docs/pictures/blink-waveform.png: the
# example is assembled and run by its command file (which records blink.vcd), GTKWave opens the file with
# the pin, the timer interrupt line, the timer and the recorded registers, and the screen is saved.
# Usage: tests/e2e/make_waveform_picture.sh [BUILD_DIR] [PICTURE]   (needs gtkwave, xvfb, openbox,
# xdotool and imagemagick)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
picture=$(realpath -m "${2:-$top/docs/pictures/blink-waveform.png}")
for tool in gtkwave xvfb-run openbox xdotool import; do
    command -v "$tool" >/dev/null || { echo "make_waveform_picture: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/examples/blink.asm" "$top/examples/blink.cldb" "$work/"
cd "$work"
"$build/bin/marlox" -s blink.asm >/dev/null
"$build/bin/nimbrel" --console blink.cldb >console.log
[[ -s blink.vcd ]] || { echo "make_waveform_picture: the example wrote no blink.vcd" >&2; exit 1; }
cat >show.tcl <<'TCL'
gtkwave::addSignalsFromList [list chip.ports.P0_0 chip.interrupts.timer_pending {chip.timer.timer[15:0]} {chip.io.P0_DATA[7:0]} {chip.io.GLOBAL_IE[7:0]}]
gtkwave::/Time/Zoom/Zoom_Full
TCL
cat >shoot.sh <<'SH'
#!/usr/bin/env bash
openbox & manager=$!
gtkwave -S show.tcl blink.vcd >gtkwave.log 2>&1 & viewer=$!
# The window is there once xdotool finds it; the script has drawn the traces a moment later.
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "GTKWave" 2>/dev/null | head -1) && [[ -n $window ]] && break
    sleep 0.1
done
xdotool windowsize "$window" 1200 560 windowmove "$window" 0 0
sleep 1
# The traces fit the resized window: the tool bar's Zoom Fit button.
xdotool mousemove 175 73 click 1 mousemove 700 400
sleep 2
import -window root -crop 1200x560+0+0 "$1"
kill "$viewer" "$manager"
SH
chmod +x shoot.sh
mkdir -m 700 runtime
XDG_RUNTIME_DIR=$work/runtime xvfb-run -a -s "-screen 0 1280x800x24" ./shoot.sh "$picture"
echo "picture in $picture"
