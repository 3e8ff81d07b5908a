#!/usr/bin/env bash
# Configures and builds everything into build/: the programs, the tests, the
# benchmarks and the tools (also in a folder scripts/run.sh configured for
# the programs alone). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DQUILLON_BUILD_TESTS=ON "$@" >/dev/null
cmake --build build -- -j"$(nproc)"
