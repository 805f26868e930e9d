#!/usr/bin/env bash
# The user's path through the window on a real X display (Xvfb), leaving a picture of the screen after
# each step: connected, stopped at the breakpoint, registers and memory, the next hit after the edits,
# the window started again, and its program downloaded again on connect; then the debugging keys: a CALL
# stepped over, bump stepped into with the call stack, and the run to the cursor with a watch; the first
# start's demonstration, the start page, and an example opened from it; a program rebuilt and downloaded
# again; and a board on the network lost
# while the program runs, then reconnected on the same port.
# Usage: user_path_on_xvfb.sh TEST_PROGRAM [PICTURE_FOLDER]
# Exits 77 (skipped) when Xvfb is not installed.
set -euo pipefail
program=$1
pictures=${2:-$(pwd)/user-path}
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
mkdir -p "$pictures"
rm -f "$pictures"/[0-9a-z]-*.png "$pictures"/lost-board-*.png
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
# -a picks a free display number, so parallel runs do not collide.
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb Q8_USER_PATH_SHOTS=$pictures \
    xvfb-run -a -s "-screen 0 1280x900x24" "$program" --gtest_filter='UserPath.*'
expected=(1-connected 2-stopped-at-breakpoint 3-registers-and-memory 4-next-hit-after-edits 5-started-again
          6-program-downloaded-again 7-stepped-over-the-call 8-stepped-into-bump 9-watch-and-call-stack
          a-first-start-demonstration b-start-page c-example-from-the-start-page
          d-rebuilt-and-downloaded e-new-program-stopped-at-halt
          lost-board-1-line-lost lost-board-2-reconnecting lost-board-3-reconnected)
for name in "${expected[@]}"; do
    [[ -s $pictures/$name.png ]] || { echo "no picture $name.png"; exit 1; }
done
echo "pictures in $pictures"
