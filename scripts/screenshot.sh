#!/usr/bin/env bash
# Writes a PNG of the main window with a few pictures in the input list and
# the first one open in the preview, and PNGs of the About box and the target
# resolution dialog beside it (OUT-about.png, OUT-dpi.png), and one in the
# middle of a batch run with the live preview (OUT-run.png), once that run is
# cancelled (OUT-cancelled.png), and one with an entry's information text
# showing (OUT-tooltip.png); and the preview while a large picture loads
# (OUT-loading.png), for a file that cannot be shown (OUT-cannot-show.png)
# and in the middle of a run with the live preview off
# (OUT-run-no-preview.png), and with the Options menu open at its "Output
# format" submenu (OUT-menu.png), so the windows can be looked at as a person
# sees them. Runs under a virtual display when there is none.
#
#   ./scripts/screenshot.sh [OUT.png]        (default: build/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
out="$(realpath -m "${1:-build/screenshot.png}")"
mkdir -p "$(dirname "$out")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" GSETTINGS_BACKEND=memory
mkdir -p "$HOME"
# A few pictures of different shapes, and the logo beside the program.
./build/bench/quillon-make-photo 640 480 "$work/harbour at dusk.png" >/dev/null
./build/bench/quillon-make-photo 300 400 "$work/portrait.jpg" >/dev/null
./build/bench/quillon-make-photo 1280 800 "$work/wide 100% crop.bmp" >/dev/null
cp res/Corvane.png "$work/"
cd "$work"
shoot=("$OLDPWD/build/tools/quillon-screenshot" "$out" --open-first --tooltip --menu --run
       --dialogs --preview-states
       "$work/harbour at dusk.png" "$work/portrait.jpg" "$work/wide 100% crop.bmp")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${shoot[@]}"
else
  "${shoot[@]}"
fi
