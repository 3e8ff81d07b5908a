#!/usr/bin/env bash
# The fuzzing stage of the test command, with the same answer every time:
# builds the libFuzzer target, runs every seed file of fuzz/corpus once on
# its own, then fuzzes from that corpus for a fixed number of runs with a
# fixed seed, the same run each time (fuzz_pinned_addresses in
# fuzz/common.sh). New inputs go to a scratch directory, never into the
# tree. Exits non-zero when the fuzzer found a crash, leak, timeout or OOM
# that fails again on its own, and prints how to reproduce it.
#
#   scripts/fuzz.sh [--build-only] [RUNS [SEED]]
#
# The number of runs is fixed, not the time, so the answer does not depend on
# the machine's speed; the default keeps the stage short. For longer fuzzing
# from a random seed: scripts/fuzz-long.sh. --build-only builds the target
# and stops (the test command builds it while other stages run).
#
# The run keeps to one processor (QUILLON_FUZZ_CPU, or the last one this
# script may use), and must have it to itself for the answer to repeat: the
# HEIC and AVIF decoders start threads of their own (the AV1 one a thread
# per processor it may use), and the order in which threads allocate moves
# the addresses the run depends on. On one processor of its own the threads
# take their turns in the same order every time, on any machine.
set -euo pipefail
source "$(dirname "$0")/../fuzz/common.sh"

build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
runs=${1:-700000}
seed=${2:-1}

fuzz_build_target
if (( build_only )); then
  exit 0
fi
fuzz_find_symbolizer
fuzz_pinned_addresses

cpu=${QUILLON_FUZZ_CPU:-$("$fuzz_root/scripts/allowed-cpus.sh" | tail -n 1)}

# Everything the run names lies in the scratch directory, under the same
# relative names every time.
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fuzz.XXXXXX")
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
cp "$fuzz_root"/fuzz/corpus/* "$work/seeds/"
ln -s "$fuzzer" "$work/load_fuzzer"
cp "$fuzz_root/fuzz/lsan.supp" "$work/lsan.supp"
cd "$work"
seeds=(seeds/*)
echo "fuzz gate: ${#seeds[@]} seed files replayed, then -seed=$seed -runs=$runs;" \
     "limits ${fuzz_limits[*]}; on processor $cpu; findings in $work"

status=0
taskset -c "$cpu" "${fuzz_pinned[@]}" ./load_fuzzer "${fuzz_limits[@]}" -artifact_prefix=findings/ \
    "${seeds[@]}" || status=$?
if (( status == 0 )); then
  # -reload=0: the corpus is read once, at the start.
  taskset -c "$cpu" "${fuzz_pinned[@]}" ./load_fuzzer "${fuzz_limits[@]}" -seed="$seed" \
      -runs="$runs" -reload=0 -print_final_stats=1 -artifact_prefix=findings/ corpus seeds \
      || status=$?
fi
cd "$fuzz_root"
fuzz_verdict "$status" "$work"
