#!/usr/bin/env bash
# sanitize.sh [--build-only|--test-only] address|thread [CTEST_ARGS...]
#
# Builds everything with a sanitizer into a build directory of its own and
# runs the tests there; any report fails the test it came from.
#   address  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer,
#            in build-asan, every test program (the window tests in one
#            process, see tests/CMakeLists.txt).
#   thread   ThreadSanitizer, in build-tsan, every test program but the
#            window tests and the install check (see below), which it does
#            not build.
# --build-only stops after the build, --test-only runs the tests of a build
# made before (the test command overlaps one sanitizer's build with other
# stages' tests that way).
#
# Neither builds the benchmarks or the screenshot tool. Both are compiled by
# clang, which takes far less time than GCC with this instrumentation (the
# normal build is GCC's): the code under test at -O1, the tests' own code
# without optimisation, with line tables only for debugging, which is all a
# report needs. Optimising harder costs much compile time under these checks
# and hardly speeds the tests up. The kernel keeps its own -O3
# (core/CMakeLists.txt) but under ThreadSanitizer (CMakeLists.txt says why).
# The suppressions live in tests/sanitizers/, one file per runtime, each
# entry with the reason it is there.
set -euo pipefail
cd "$(dirname "$0")/.."

build_step=1
test_step=1
case ${1:-} in
  --build-only) test_step=0; shift ;;
  --test-only) build_step=0; shift ;;
esac
if [ $# -lt 1 ]; then
  echo "usage: $0 [--build-only|--test-only] address|thread [ctest arguments]" >&2
  exit 2
fi
kind=$1
shift
supp=$PWD/tests/sanitizers
compiler=clang++

case $kind in
  address)
    build=build-asan
    sanitize=address,undefined
    # allocator_may_return_null: some tests ask for more memory than exists
    # and expect the refusal, not an abort.
    export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:suppressions=$supp/asan.supp"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
    exclude=()
    options=()
    ;;
  thread)
    build=build-tsan
    sanitize=thread
    export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$supp/tsan.supp:print_suppressions=0"
    # Not the window tests, nor the install check that starts the window
    # program: GLib, GTK, Pango and fontconfig are not instrumented, and
    # their own threads (GLib's worker and pool threads, Pango's font loader)
    # hand memory over through atomics TSan cannot see. Every window test
    # then reports races inside those libraries (g_slice, g_closure, gio,
    # fontconfig). Most of their frames have no name, so silencing them would
    # take whole-library suppressions, which would also hide a race between
    # our code and the toolkit over memory we hand it. The threads the window
    # starts (the batch thread, the engine, the preview) are the ones the
    # batch, engine and CLI tests run here.
    exclude=(-LE gui -E '^install_layout$')
    options=(-DQUILLON_BUILD_WINDOW=OFF)
    ;;
  *)
    echo "$0: unknown sanitizer '$kind' (address or thread)" >&2
    exit 2
    ;;
esac

if (( build_step )); then
  # A build directory made with another compiler is made afresh: CMake keeps
  # the compiler of the first configure.
  path=$(command -v "$compiler")
  if [ -f "$build/CMakeCache.txt" ] &&
     ! grep -qE "^CMAKE_CXX_COMPILER:[A-Z]+=$path\$" "$build/CMakeCache.txt"; then
    rm -rf "$build"
  fi
  # The test programs list their cases at build time, already under the
  # sanitizer, so the options above must be set before building. Warnings
  # are the normal build's business: each compiler warns differently once
  # instrumentation is inlined, so they are not errors here.
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
        -DQUILLON_SANITIZE="$sanitize" -DQUILLON_WERROR=OFF -DQUILLON_BUILD_TOOLS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DQUILLON_TEST_OPTIMIZE=-O0 \
        "${options[@]}" >/dev/null
  cmake --build "$build" -- -j"$(nproc)"
fi
if (( ! test_step )); then
  exit 0
fi

# Tests must not touch the real user's settings or recent-files lists.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
export GSETTINGS_BACKEND=memory
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"

# A test that hangs under a sanitizer fails after 10 minutes instead of
# holding the run up to CTest's default of 25; the slowest (all window tests
# in one process) takes about a minute.
ctest=(ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600
       "${exclude[@]}" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest[@]}"
else
  "${ctest[@]}"
fi
