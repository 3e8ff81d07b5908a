#!/usr/bin/env bash
# Installs what Quillon needs, builds it with warnings as errors and runs
# every test; then runs them again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer (scripts/sanitize.sh),
# and runs the input reader's fuzzing gate: the seed corpus and a fixed number
# of runs from a fixed seed (scripts/fuzz.sh). Any failing stage fails the
# command. Window tests need a display: without one, a virtual X
# server (Xvfb) is started for each run.
#
# QUILLON_QUICK=1 stops after the normal build and tests, for a quick local
# check. Arguments go to every ctest run (e.g. -R NAME).
set -euo pipefail
cd "$(dirname "$0")/.."

# Prints how long a stage took, so a slow one is noticed before the CI limit.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: done in $((SECONDS - start)) s"
}
trap 'echo "== test command: $SECONDS s in all"' EXIT

normal_tests() (
  # Tests must not touch the real user's settings or recent-files lists.
  export HOME="$(mktemp -d)"
  trap 'rm -rf "$HOME"' EXIT
  export GSETTINGS_BACKEND=memory
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"

  ctest=(ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)" "$@")
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest[@]}"
  else
    "${ctest[@]}"
  fi
)

stage "install dependencies" ./scripts/install-deps.sh test
stage "format" ./scripts/check-format.sh
# The tests are asked for by name: run.sh configures a first build without them.
stage "build" ./scripts/build.sh -DQUILLON_WERROR=ON -DQUILLON_BUILD_TESTS=ON
stage "tests" normal_tests "$@"

if [ "${QUILLON_QUICK:-0}" = 1 ]; then
  echo "QUILLON_QUICK=1: sanitizer runs and fuzzing skipped"
  exit 0
fi

stage "tests under ASan+UBSan" ./scripts/sanitize.sh address "$@"
stage "tests under TSan" ./scripts/sanitize.sh thread "$@"
# The fuzzer has a script of its own; it fails on a finding.
if [ -x scripts/fuzz.sh ]; then
  stage "fuzzing" ./scripts/fuzz.sh
else
  echo "== fuzzing: no scripts/fuzz.sh, skipped"
fi
