#!/usr/bin/env bash
# Rewrites the pinned golden outputs in tests/golden/ref from the current
# build. Run it only after an intended change of the enlarged bytes, and
# look at the new references before committing them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
ninja -C build golden_tests
QUILLON_UPDATE_GOLDENS=1 ./build/tests/golden_tests
git status --short tests/golden
