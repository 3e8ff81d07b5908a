#!/usr/bin/env bash
# Installs what Quillon needs, builds it with warnings as errors and runs
# every test. Window tests need a display: without one, a virtual X server
# (Xvfb) is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh -DQUILLON_WERROR=ON

# Tests must not touch the real user's settings or recent-files lists.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
export GSETTINGS_BACKEND=memory
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"

ctest=(ctest --test-dir build --output-on-failure -j"$(nproc)" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest[@]}"
else
  "${ctest[@]}"
fi
