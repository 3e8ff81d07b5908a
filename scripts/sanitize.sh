#!/usr/bin/env bash
# sanitize.sh address|thread [CTEST_ARGS...]
#
# Builds everything with a sanitizer into a build directory of its own and
# runs the tests there; any report fails the test it came from.
#   address  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer,
#            in build-asan, every test program (the window tests in one
#            process, see tests/CMakeLists.txt).
#   thread   ThreadSanitizer, in build-tsan, every test program but the
#            window tests and the install check (see below), which it does
#            not build.
# Neither builds the benchmarks or the screenshot tool, and both keep only
# line tables for debugging, which is all a report needs.
# The suppressions live in tests/sanitizers/, one file per runtime, each
# entry with the reason it is there.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 address|thread [ctest arguments]" >&2
  exit 2
fi
kind=$1
shift
supp=$PWD/tests/sanitizers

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

# The test programs list their cases at build time, already under the
# sanitizer, so the options above must be set before building. Warnings are
# the normal build's business: GCC warns differently once instrumentation is
# inlined, so they are not errors here.
cmake -S . -B "$build" -G Ninja -DQUILLON_SANITIZE="$sanitize" -DQUILLON_WERROR=OFF \
      -DQUILLON_BUILD_TOOLS=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      "${options[@]}" >/dev/null
cmake --build "$build" -- -j"$(nproc)"

# Tests must not touch the real user's settings or recent-files lists.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
export GSETTINGS_BACKEND=memory
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"

# A test that hangs under a sanitizer fails after 10 minutes instead of
# holding the run up to CTest's default of 25; the slowest (all window tests
# in one process) takes a few.
ctest=(ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600
       "${exclude[@]}" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest[@]}"
else
  "${ctest[@]}"
fi
