#!/usr/bin/env bash
# Installs what running Quillon needs, builds the two programs and starts the
# window, in the build's program folder, where the build put the logo the
# window shows at start-up.
#
# Without a display there is no window, but the program's job is done all
# the same: the bundled sample picture (res/sample.png) is enlarged 4x with
# quillon-cli into out/ (or the folder $QUILLON_OUT names), and the script
# says where the result went and why no window opened, and exits 0.
#
# Only the programs are built. A build folder the test command configured
# keeps its tests (they are built by the test command); a fresh one is
# configured without them, since what they need is not installed for running.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh run
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
else
  cmake -S . -B build -G Ninja -DQUILLON_BUILD_TESTS=OFF >/dev/null
fi
cmake --build build --target quillon quillon-cli -- -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  out=$(realpath -m "${QUILLON_OUT:-out}")
  echo "No display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set),"
  echo "so the sample picture is enlarged without it, by quillon-cli:"
  written=$(./build/cli/quillon-cli --quiet --factor 4 --output-dir "$out" res/sample.png)
  echo "  res/sample.png (320 x 240) enlarged 4x to $written"
  echo "Start this from a desktop session for the window; enlarge your own pictures"
  echo "with ./build/cli/quillon-cli (see ./build/cli/quillon-cli --help)."
  exit 0
fi
cd build/ui
exec ./quillon
