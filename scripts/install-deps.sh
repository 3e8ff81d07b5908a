#!/usr/bin/env bash
# Installs what Quillon needs from Debian's packages. Safe to run again: it
# only calls apt when something is missing.
#
#   scripts/install-deps.sh run    what building and running the programs needs
#   scripts/install-deps.sh test   that, and what the tests, the benchmarks,
#                                  the sanitizers and the fuzzer need (default)
set -euo pipefail

what=${1:-test}

# Building and running the window and quillon-cli.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev
  libexiv2-dev
  # JPEG inputs are decoded with libjpeg directly (batch/input/JpegCheck.cpp),
  # and the row writers (batch/stream/) encode with these libraries directly.
  libjpeg62-turbo-dev libpng-dev libtiff-dev
  # WebP pictures are read and written with libwebp.
  libwebp-dev
  # HEIC/HEIF and AVIF pictures are read with libheif (Debian's is built with
  # libde265 and dav1d to decode; the tests encode with its x265 and aom).
  libheif-dev
)

# Everything else is for the tests.
test_packages=(
  # scripts/check-format.sh: every C++ file follows .clang-format.
  clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # The window tests run under a virtual display.
  xvfb xauth
  time hyperfine imagemagick libvips-tools
  # A test runs the CLI on an emulated processor without AVX.
  qemu-user
  # The recipe for many machines, run with local slots standing in for hosts.
  parallel
  # The fuzzer is built with clang's libFuzzer. (GCC's sanitizer runtimes
  # come with gcc-12, through build-essential.) llvm-14 brings
  # llvm-symbolizer, which puts function names and lines in its reports.
  clang libclang-rt-14-dev llvm-14
)

case $what in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
