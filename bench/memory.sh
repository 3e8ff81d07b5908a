#!/usr/bin/env bash
# Peak memory (the maximum resident set size that /usr/bin/time -v reports)
# and wall time, one run per case, on photo-like pictures made by
# quillon-make-photo: of quillon-cli, and of quillon-stream-file, which
# enlarges in bands and writes the rows straight to the file with the row
# writers (no safe save, no metadata): what the job adds to a streamed
# output. Memory does not depend on how busy the machine is; the times do,
# so read them as rough figures unless the machine is quiet
# (docs/performance.md).
#
#   bench/memory.sh [RESULTS.md]     (default: build/memory.md)
#
# QUILLON_BENCH_LARGE=0 leaves out the 16x cases of 1600 x 1600 (2 GB
# files, several seconds each). QUILLON_BENCH_HUGE=1 adds the outputs
# beyond one toolkit image that a 24 GB machine must make: a 4000 x 3000
# photo at 8x read from and written to TIFF, PNG and JPEG, at 16x to TIFF
# and PNG, and 6000 x 4000 at 16x to TIFF (96,000 x 64,000, an 18 GB file);
# they need some 60 GB of free disk and many minutes. QUILLON_BENCH_DIR
# chooses where the outputs go (default: a temporary folder in /tmp); each
# is removed after its run.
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
stream="$(pwd)/build/bench/quillon-stream-file"
work="$(mktemp -d "${QUILLON_BENCH_DIR:-/tmp}/quillon-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT

{
  echo "# Peak memory of quillon-cli and of streamed outputs"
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

measure() { # title program(cli|stream) factor width height extension [cli options...]
  local title="$1" program="$2" factor="$3" w="$4" h="$5" ext="$6"
  shift 6
  local input out="$work/out" result="written"
  input="$(photo "$w" "$h" "$ext")"
  rm -rf "$out"
  mkdir -p "$out"
  local -a command=("$cli" --quiet --factor "$factor" "$@" --output-dir "$out" "$input")
  [ "$program" = stream ] && command=("$stream" "$factor" "$input" "$out/out.$ext")
  if ! /usr/bin/time -v -o "$work/time.txt" "${command[@]}" >/dev/null 2>"$work/err.txt"; then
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
measure "quillon-cli 4x, 1280 x 800, PPM" cli 4 1280 800 ppm
measure "quillon-cli 4x, 1280 x 800, PPM, one thread" cli 4 1280 800 ppm --threads 1
measure "quillon-cli 4x, 1280 x 800, PNG" cli 4 1280 800 png
measure "quillon-cli 4x, 1280 x 800, JPEG" cli 4 1280 800 jpg
measure "quillon-cli 8x, 1280 x 800, PPM" cli 8 1280 800 ppm
measure "quillon-cli 16x, 1280 x 800, PPM" cli 16 1280 800 ppm
measure "streamed 4x, 1280 x 800, TIFF" stream 4 1280 800 tif
measure "streamed 4x, 1280 x 800, PNG" stream 4 1280 800 png
measure "streamed 4x, 1280 x 800, JPEG" stream 4 1280 800 jpg
if [ "${QUILLON_BENCH_LARGE:-1}" != 0 ]; then
  measure "quillon-cli 16x, 1600 x 1600, TIFF" cli 16 1600 1600 tif
  measure "streamed 16x, 1600 x 1600, TIFF" stream 16 1600 1600 tif
fi
if [ "${QUILLON_BENCH_HUGE:-0}" = 1 ]; then
  measure "quillon-cli 8x, 4000 x 3000, TIFF" cli 8 4000 3000 tif
  measure "quillon-cli 8x, 4000 x 3000, PNG" cli 8 4000 3000 png
  measure "quillon-cli 8x, 4000 x 3000, JPEG" cli 8 4000 3000 jpg
  measure "quillon-cli 16x, 4000 x 3000, TIFF" cli 16 4000 3000 tif
  measure "quillon-cli 16x, 4000 x 3000, PNG" cli 16 4000 3000 png
  measure "quillon-cli 16x, 6000 x 4000, TIFF" cli 16 6000 4000 tif
fi

echo "Results written to $results"
