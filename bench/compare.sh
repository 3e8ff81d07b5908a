#!/usr/bin/env bash
# Whole-process comparisons on a photo-like picture of about one megapixel
# (1280 x 800): quillon-cli at factors 4 and 16 against ImageMagick's Lanczos
# resize writing the same format, with PPM in and out (the enlargement
# itself) and with JPEG (what users do), and quillon-cli on one thread
# against all threads, on that picture and on a 12-megapixel one
# (4000 x 3000, the size of the photos users enlarge by the folder), both
# with hyperfine and in alternating rounds; quillon-cli against libvips'
# Lanczos resize (`vips resize IN OUT 4 --kernel lanczos3`) at 4x, PPM in
# and out, in alternating rounds; and, when QUILLON_BASELINE_CLI names the
# quillon-cli of another build (say, of the commit before a change), that
# build against this one at 16x of 1600 x 1600 to TIFF.
# Installs hyperfine, ImageMagick and libvips' tools when missing.
#
#   bench/compare.sh [RESULTS.md]     (default: build/compare.md)
set -euo pipefail
cd "$(dirname "$0")/.."
results="${1:-build/compare.md}"

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v convert-im6.q16 >/dev/null || need+=(imagemagick)
command -v vips >/dev/null || need+=(libvips-tools)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Debian's ImageMagick policy refuses images over 16K pixels a side (or
# 128 megapixels); the comparison at 16x needs a wider one.
export MAGICK_CONFIGURE_PATH="$(pwd)/bench/imagemagick"

./scripts/build.sh >/dev/null
cli="$(pwd)/build/cli/quillon-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
./build/bench/quillon-make-photo 1280 800 "$work/photo.ppm"
./build/bench/quillon-make-photo 1280 800 "$work/photo.jpg"
./build/bench/quillon-make-photo 4000 3000 "$work/photo12.jpg"
./build/bench/quillon-make-photo 1600 1600 "$work/photo1600.tif"
out="$work/out"

{
  echo "# Whole-process comparison"
  echo
  echo "- machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "- inputs: 1280 x 800 photo-like picture; 4000 x 3000 for the 12-megapixel case (bench/make_photo.cpp)"
  echo "- date: $(date -u +%Y-%m-%d)"
  echo
} >"$results"

compare() { # title, runs, then commands
  local title="$1" runs="$2"; shift 2
  echo "## $title" >>"$results"
  echo >>"$results"
  hyperfine --style basic --runs "$runs" --prepare "rm -rf '$out'; mkdir -p '$out'" \
    --export-markdown "$work/part.md" "$@"
  cat "$work/part.md" >>"$results"
  echo >>"$results"
}

for ext in ppm jpg; do
  compare "4x, ${ext} in and out" 5 \
    -n "quillon-cli --factor 4" "'$cli' --quiet --factor 4 --output-dir '$out' '$work/photo.$ext'" \
    -n "ImageMagick Lanczos 400%" "convert-im6.q16 '$work/photo.$ext' -filter Lanczos -resize 400% '$out/im.$ext'"
  compare "16x, ${ext} in and out" 2 \
    -n "quillon-cli --factor 16" "'$cli' --quiet --factor 16 --output-dir '$out' '$work/photo.$ext'" \
    -n "ImageMagick Lanczos 1600%" "convert-im6.q16 '$work/photo.$ext' -filter Lanczos -resize 1600% '$out/im.$ext'"
done

# The first run of a large enlargement also pays for the virtual machine
# backing memory the guest has never touched, hence the warm-up runs.
compare "4x, ppm, one thread against all threads" 5 --warmup 1 \
  -n "quillon-cli --threads 1" "'$cli' --quiet --threads 1 --factor 4 --output-dir '$out' '$work/photo.ppm'" \
  -n "quillon-cli (all threads)" "'$cli' --quiet --factor 4 --output-dir '$out' '$work/photo.ppm'"

compare "4x, 12-megapixel jpg, one thread against all threads" 3 --warmup 1 \
  -n "quillon-cli --threads 1" "'$cli' --quiet --threads 1 --factor 4 --output-dir '$out' '$work/photo12.jpg'" \
  -n "quillon-cli (all threads)" "'$cli' --quiet --factor 4 --output-dir '$out' '$work/photo12.jpg'"

# hyperfine runs one command's rounds before the other's, so a host whose
# speed drifts during the run tilts the ratio; rounds that alternate the two
# commands (which goes first alternates too), compared by their medians, do
# not.
alternate() { # title, rounds, name A, command A, name B, command B
  local title="$1" rounds="$2" i
  local -a a=() b=()
  local ms
  timed() { # command; sets ms to its wall time (a failure ends the script)
    local s e
    rm -rf "$out"; mkdir -p "$out"
    s=$(date +%s%N); bash -c "$1" >/dev/null; e=$(date +%s%N)
    ms=$(((e - s) / 1000000))
  }
  for ((i = 0; i < rounds; ++i)); do
    if ((i % 2 == 0)); then
      timed "$4"; a+=("$ms"); timed "$6"; b+=("$ms")
    else
      timed "$6"; b+=("$ms"); timed "$4"; a+=("$ms")
    fi
  done
  middle() { # the middle line of standard input, by numeric order
    sort -n | sed -n "$(((rounds + 1) / 2))p"
  }
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | middle)
  mb=$(printf '%s\n' "${b[@]}" | middle)
  {
    echo "## $title"
    echo
    echo "| Command | Median [ms] | Runs [ms] |"
    echo "|:---|---:|:---|"
    echo "| \`$3\` | $ma | ${a[*]} |"
    echo "| \`$5\` | $mb | ${b[*]} |"
    echo
    echo "Ratio of the medians: $(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", a / b }')"
    echo
    # The two runs of one round are seconds apart, so their ratio is the
    # least touched by a host that speeds up or slows down during the series.
    echo "Median of the rounds' own ratios: $(paste -d ' ' <(printf '%s\n' "${a[@]}") <(printf '%s\n' "${b[@]}") |
      awk '{ printf "%.6f\n", $1 / $2 }' | middle | xargs printf '%.2f')"
    echo
  } >>"$results"
}

# On a shared machine one run's time can move by a fifth from one run to
# the next, so a median of eleven rounds could still miss by a few percent:
# the small picture gets 41 rounds (about three minutes), the large one five.
alternate "4x, ppm, one thread and all threads alternating (medians)" 41 \
  "quillon-cli --threads 1" "'$cli' --quiet --threads 1 --factor 4 --output-dir '$out' '$work/photo.ppm'" \
  "quillon-cli (all threads)" "'$cli' --quiet --factor 4 --output-dir '$out' '$work/photo.ppm'"

alternate "4x, 12-megapixel jpg, one thread and all threads alternating (medians)" 5 \
  "quillon-cli --threads 1" "'$cli' --quiet --threads 1 --factor 4 --output-dir '$out' '$work/photo12.jpg'" \
  "quillon-cli (all threads)" "'$cli' --quiet --factor 4 --output-dir '$out' '$work/photo12.jpg'"

# libvips streams its images too; its Lanczos resize is the speed to match.
alternate "4x, ppm, quillon-cli and libvips Lanczos alternating (medians)" 41 \
  "quillon-cli --factor 4" "'$cli' --quiet --factor 4 --output-dir '$out' '$work/photo.ppm'" \
  "vips resize 4 --kernel lanczos3" "vips resize '$work/photo.ppm' '$out/vips.ppm' 4 --kernel lanczos3"

if [ -n "${QUILLON_BASELINE_CLI:-}" ]; then
  alternate "16x, 1600 x 1600 TIFF, another build and this one alternating (medians)" 3 \
    "another build" "'$QUILLON_BASELINE_CLI' --quiet --factor 16 --output-dir '$out' '$work/photo1600.tif'" \
    "this build" "'$cli' --quiet --factor 16 --output-dir '$out' '$work/photo1600.tif'"
fi

# On a shared or virtual machine the processors need not be equally fast,
# and one thread runs on whichever the scheduler picks; the single thread
# pinned to the first and to the last processor shows how far they differ.
last_cpu=$(( $(nproc) - 1 ))
if [ "$last_cpu" -gt 0 ] && command -v taskset >/dev/null; then
  compare "4x, ppm, one thread pinned to one processor" 5 \
    -n "quillon-cli --threads 1 on processor 0" "taskset -c 0 '$cli' --quiet --threads 1 --factor 4 --output-dir '$out' '$work/photo.ppm'" \
    -n "quillon-cli --threads 1 on processor $last_cpu" "taskset -c $last_cpu '$cli' --quiet --threads 1 --factor 4 --output-dir '$out' '$work/photo.ppm'"
fi

echo "Results written to $results"
