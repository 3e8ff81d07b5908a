#!/usr/bin/env bash
# Many small pictures, the shape of an archive: COUNT photo-like pictures of
# 256 x 256 (default 500) enlarged 4x, by one quillon-cli process per file
# (what a plain shell loop, xargs -n1 or GNU parallel without -n does) and by
# one process for all of them with --jobs 1 and --jobs 2. Timed with
# hyperfine; the table goes into RESULTS.md (default: build/many-files.md).
# Installs hyperfine when missing.
#
#   bench/many-files.sh [RESULTS.md] [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
results="${1:-build/many-files.md}"
count="${2:-500}"

if ! command -v hyperfine >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends hyperfine
fi

./scripts/build.sh >/dev/null
cli="$(pwd)/build/cli/quillon-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
# One scene, copied: the enlargement of each costs the same, and making 500
# would take longer than enlarging them.
./build/bench/quillon-make-photo 256 256 "$work/scene.png"
for ((i = 0; i < count; ++i)); do
  cp "$work/scene.png" "$work/in/$(printf 'p%04d.png' "$i")"
done
out="$work/out"

{
  echo "# Many small pictures"
  echo
  echo "- machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "- inputs: $count photo-like pictures of 256 x 256 PNG (bench/make_photo.cpp), 4x to 1024 x 1024 PNG"
  echo "- date: $(date -u +%Y-%m-%d)"
  echo
} >"$results"

hyperfine --style basic --runs 3 --prepare "rm -rf '$out'; mkdir -p '$out'" \
  --export-markdown "$work/part.md" \
  -n "one process per file" \
  "find '$work/in' -name '*.png' -print0 | xargs -0 -n1 '$cli' --quiet --factor 4 --output-dir '$out'" \
  -n "one process, --jobs 1" "'$cli' --quiet --factor 4 --output-dir '$out' '$work/in'" \
  -n "one process, --jobs 2" "'$cli' --quiet --jobs 2 --factor 4 --output-dir '$out' '$work/in'"
cat "$work/part.md" >>"$results"
echo "results in $results"
