#!/usr/bin/env bash
# Fuzzes the input check and its load budget for longer, from a random
# seed: builds the libFuzzer target as scripts/fuzz.sh does and runs it for
# SECONDS (default 60) on a scratch copy of the seed corpus, so nothing is
# written into the tree. Exits non-zero when the fuzzer found a crash, leak,
# timeout or OOM that fails again on its own, and prints where the
# reproducer is.
#
#   scripts/fuzz-long.sh [SECONDS]
set -euo pipefail
source "$(dirname "$0")/../fuzz/common.sh"

seconds=${1:-60}

fuzz_build_target
fuzz_find_symbolizer
if [ -n "$fuzz_symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH=$fuzz_symbolizer
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fuzz.XXXXXX")
mkdir -p "$work/corpus" "$work/findings"
cp "$fuzz_root"/fuzz/corpus/* "$work/corpus/"
echo "fuzzing for ${seconds}s from a random seed; limits ${fuzz_limits[*]};" \
     "working corpus and findings in $work"

status=0
"$fuzzer" "${fuzz_limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" || status=$?
fuzz_verdict "$status" "$work"
