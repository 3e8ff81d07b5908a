#!/usr/bin/env bash
# Installs what Quillon needs, builds it with warnings as errors and runs
# every test; then runs them again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer (scripts/sanitize.sh),
# and runs the input reader's fuzzing gate: the seed corpus and a fixed number
# of runs from a fixed seed (scripts/fuzz.sh). Any failing stage fails the
# command. Window tests need a display: without one, a virtual X
# server (Xvfb) is started for each run.
#
# The sanitizer builds and the fuzzing gate run in the background beside the
# stages in the foreground:
#
#   foreground                background
#   build                     build under ASan+UBSan (lowest priority)
#   tests                       "
#   tests under ASan+UBSan    build under TSan, build for fuzzing (lowest)
#   tests under TSan          fuzzing, on a processor of its own
#
# Tests leave processors idle (waiting for the programs they start, for the
# window, for the one long test at the end), and a build at the lowest
# priority takes that time without slowing the stage in front of it (at a
# milder one, a build still takes a good share from the build in front). A
# background stage's output is printed when the foreground waits for it,
# which is before the stage that needs it.
#
# QUILLON_QUICK=1 stops after the normal build and tests, for a quick local
# check, and starts nothing in the background. Arguments go to every ctest
# run (e.g. -R NAME; under a sanitizer a test is a whole suite).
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

# bg_start NAME NICENESS COMMAND...: runs a stage in the background, in a
# session of its own (so that it can be stopped whole), its output in a log.
# bg_wait NAME waits for it, prints its output and its time, and fails the
# command if the stage failed. Where the kernel shares the processors out by
# session first (autogroup), the niceness that counts is the session's, so
# it is set there too.
bg_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-test.XXXXXX")
declare -A bg_pid=()
bg_start() {
  local name=$1 niceness=$2
  shift 2
  local log="$bg_dir/${name// /-}.log"
  setsid bash -c 'start=$SECONDS; status=0
                  echo "$1" 2>/dev/null >/proc/self/autogroup || true
                  nice -n "$1" "${@:2}" || status=$?
                  echo "$status $((SECONDS - start))" >"$0.status"; exit "$status"' \
      "$log" "$niceness" "$@" >"$log" 2>&1 </dev/null &
  bg_pid[$name]=$!
  echo "== $name: started in the background"
}
bg_wait() {
  local name=$1 log="$bg_dir/${1// /-}.log" status=0 seconds=0
  wait "${bg_pid[$name]}" || true
  unset "bg_pid[$name]"
  echo "== $name (background), its output:"
  cat "$log"
  if [ -f "$log.status" ]; then
    read -r status seconds <"$log.status"
  else
    status=1
  fi
  if [ "$status" != 0 ]; then
    echo "== $name: failed (exit status $status) after $seconds s"
    exit 1
  fi
  echo "== $name: done in $seconds s"
}
# On the way out, whatever still runs in the background is stopped.
finish() {
  local pid
  for pid in "${bg_pid[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$bg_dir"
  echo "== test command: $SECONDS s in all"
}
trap finish EXIT
trap 'exit 130' INT TERM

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

quick=${QUILLON_QUICK:-0}
stage "install dependencies" ./scripts/install-deps.sh test
stage "format" ./scripts/check-format.sh
if [ "$quick" != 1 ]; then
  bg_start "build under ASan+UBSan" 19 ./scripts/sanitize.sh --build-only address
fi
# The tests are asked for by name: run.sh configures a first build without
# them. Line tables are all the debugging information the tests need.
stage "build" ./scripts/build.sh -DQUILLON_WERROR=ON -DQUILLON_BUILD_TESTS=ON \
                                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
stage "tests" normal_tests "$@"

if [ "$quick" = 1 ]; then
  echo "QUILLON_QUICK=1: sanitizer runs and fuzzing skipped"
  exit 0
fi

bg_wait "build under ASan+UBSan"
bg_start "build under TSan" 19 ./scripts/sanitize.sh --build-only thread
bg_start "build for fuzzing" 19 ./scripts/fuzz.sh --build-only
stage "tests under ASan+UBSan" ./scripts/sanitize.sh --test-only address "$@"
bg_wait "build under TSan"
bg_wait "build for fuzzing"

# The fuzzer has a script of its own; it fails on a finding. Its run must
# have a processor to itself for its answer to repeat (scripts/fuzz.sh), so
# the TSan tests keep to the others meanwhile; with one processor the two
# take turns.
mapfile -t cpus < <(./scripts/allowed-cpus.sh)
if (( ${#cpus[@]} > 1 )); then
  others=$(IFS=,; echo "${cpus[*]:0:${#cpus[@]}-1}")
  bg_start "fuzzing" 0 env QUILLON_FUZZ_CPU="${cpus[-1]}" ./scripts/fuzz.sh
  stage "tests under TSan" taskset -c "$others" ./scripts/sanitize.sh --test-only thread "$@"
  bg_wait "fuzzing"
else
  stage "tests under TSan" ./scripts/sanitize.sh --test-only thread "$@"
  stage "fuzzing" ./scripts/fuzz.sh
fi
