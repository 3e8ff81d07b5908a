#!/usr/bin/env bash
# Peak memory of quillon-cli (the maximum resident set size that
# /usr/bin/time -v reports) and its wall time, one run per case, on
# photo-like pictures made by quillon-make-photo. Memory does not depend on
# how busy the machine is; the times do, so read them as rough figures
# unless the machine is quiet (docs/performance.md).
#
#   bench/memory.sh [RESULTS.md]     (default: build/memory.md)
#
# QUILLON_BENCH_LARGE=0 leaves out 16x of 1600 x 1600 (a 2 GB TIFF, half a
# minute or more). QUILLON_BENCH_HUGE=1 adds 8x of 4000 x 3000 to PNG and to
# TIFF and 16x of 6000 x 4000 to TIFF (96,000 x 64,000, an 18 GB file, many
# minutes); an output larger than the toolkit's image can hold is written
# only by a build that streams its rows to the file, and is listed as failed
# otherwise. QUILLON_BENCH_DIR chooses where the outputs go (default: a
# temporary folder in /tmp); each is removed after its run.
set -euo pipefail
cd "$(dirname "$0")/.."
results="${1:-build/memory.md}"

[ -x /usr/bin/time ] || {
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends time
}

./scripts/build.sh >/dev/null
cli="$(pwd)/build/cli/quillon-cli"
make_photo="$(pwd)/build/bench/quillon-make-photo"
work="$(mktemp -d "${QUILLON_BENCH_DIR:-/tmp}/quillon-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT

{
  echo "# Peak memory of quillon-cli"
  echo
  echo "- machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(free -g | awk '/^Mem:/ { print $2 }') GiB"
  echo "- load average when started: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  echo "- date: $(date -u +%Y-%m-%d)"
  echo "- peak: maximum resident set size from /usr/bin/time -v, in MB (10^6 bytes)"
  echo
  echo "| case | output | peak | bytes per output pixel | wall time | result |"
  echo "|---|---|---:|---:|---:|---|"
} >"$results"

photo() { # width height extension: prints the path of that picture, made once
  local path="$work/photo-$1x$2.$3"
  [ -f "$path" ] || "$make_photo" "$1" "$2" "$path"
  echo "$path"
}

measure() { # title factor width height extension [cli options...]
  local title="$1" factor="$2" w="$3" h="$4" ext="$5"
  shift 5
  local input out="$work/out" result="written"
  input="$(photo "$w" "$h" "$ext")"
  rm -rf "$out"
  mkdir -p "$out"
  if ! /usr/bin/time -v -o "$work/time.txt" "$cli" --quiet --factor "$factor" "$@" \
    --output-dir "$out" "$input" >/dev/null 2>"$work/err.txt"; then
    result="failed: $(grep -v '^$' "$work/err.txt" | tail -1)"
  fi
  rm -rf "$out"
  local kb wall ow oh
  kb=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
  wall=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  ow=$((w * factor))
  oh=$((h * factor))
  echo "| $title | $ow x $oh | $(awk -v k="$kb" 'BEGIN { printf "%.0f MB", k * 1024 / 1e6 }') |" \
    "$(awk -v k="$kb" -v p="$((ow * oh))" 'BEGIN { printf "%.2f", k * 1024 / p }') | $wall | $result |" \
    >>"$results"
  echo "$title: $(tail -1 "$results")"
}

# The one-megapixel photo of bench/compare.sh.
measure "4x, 1280 x 800, PPM" 4 1280 800 ppm
measure "4x, 1280 x 800, PPM, one thread" 4 1280 800 ppm --threads 1
measure "4x, 1280 x 800, PNG" 4 1280 800 png
measure "4x, 1280 x 800, JPEG" 4 1280 800 jpg
measure "8x, 1280 x 800, PPM" 8 1280 800 ppm
measure "16x, 1280 x 800, PPM" 16 1280 800 ppm
if [ "${QUILLON_BENCH_LARGE:-1}" != 0 ]; then
  measure "16x, 1600 x 1600, TIFF" 16 1600 1600 tif
fi
if [ "${QUILLON_BENCH_HUGE:-0}" = 1 ]; then
  measure "8x, 4000 x 3000, PNG" 8 4000 3000 png
  measure "8x, 4000 x 3000, TIFF" 8 4000 3000 tif
  measure "16x, 6000 x 4000, TIFF" 16 6000 4000 tif
fi

echo "Results written to $results"
