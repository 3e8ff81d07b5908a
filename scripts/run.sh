#!/usr/bin/env bash
# Installs what Quillon needs, builds it and starts it.
#
# The desktop window is not part of the program yet, so for now this enlarges
# the bundled sample picture with quillon-cli and says where the result went.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

mkdir -p out
./build/cli/quillon-cli --factor 4 --output-dir out res/sample.png
echo "The window is not available in this version; the enlarged sample is in $(pwd)/out/."
