#!/usr/bin/env bash
# Installs what Quillon needs, builds it and starts the program.
#
# It starts in the build's program folder, where the build put the logo the
# window shows at start-up. Without a display it cannot show a window and
# says so.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the window on. Start this from a desktop session," >&2
  echo "or enlarge files without one: ./build/cli/quillon-cli --help" >&2
  exit 1
fi
cd build/ui
exec ./quillon
