#!/usr/bin/env bash
# Installs everything Quillon needs to build, run and test, from Debian's
# packages. Safe to run again: it only calls apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # scripts/check-format.sh: every C++ file follows .clang-format.
  clang-format
  libwxgtk3.2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libexiv2-dev
  # The row writers (batch/stream/) encode with these libraries directly.
  libpng-dev libtiff-dev libjpeg62-turbo-dev
  xvfb xauth
  time hyperfine imagemagick libvips-tools
  # A test runs the CLI on an emulated processor without AVX.
  qemu-user
  # The fuzzer is built with clang's libFuzzer. (GCC's sanitizer runtimes
  # come with gcc-12, through build-essential.) llvm-14 brings
  # llvm-symbolizer, which puts function names and lines in its reports.
  clang libclang-rt-14-dev llvm-14
)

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
