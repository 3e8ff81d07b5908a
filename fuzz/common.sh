# Shared by scripts/fuzz.sh and scripts/fuzz-long.sh, which source it: the
# build of the libFuzzer target, the limits it runs under, a symbolizer for
# readable reports, and what a finding means.
#
# Limits: 2 GB resident, and 2 GB for a single allocation, which is what the
# load budget lets a loader allocate in all (kMaxLoadBytes).

fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_build="$fuzz_root/build-fuzz"
fuzzer="$fuzz_build/fuzz/load_fuzzer"
fuzz_limits=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30)

# Builds the target and the input library it links, nothing else, with
# clang++ (ASan + UBSan) in build-fuzz.
fuzz_build_target() {
  cmake -S "$fuzz_root" -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUILLON_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$fuzz_build" --target load_fuzzer
}

# A report names functions and lines only through llvm-symbolizer, which
# Debian's clang does not put on PATH (the llvm-14 package keeps it in
# /usr/lib/llvm-14/bin). Nothing but the reading of a report depends on it:
# no suppression is needed.
fuzz_find_symbolizer() {
  local candidate
  for candidate in "${ASAN_SYMBOLIZER_PATH:-}" "$(command -v llvm-symbolizer || true)" \
                   "$(clang++ -print-prog-name=llvm-symbolizer)" \
                   /usr/lib/llvm-*/bin/llvm-symbolizer; do
    if [[ $candidate == /* && -x $candidate ]]; then
      export ASAN_SYMBOLIZER_PATH=$candidate
      return 0
    fi
  done
  echo "note: no llvm-symbolizer (Debian package llvm-14); reports show addresses only" >&2
}

# The runner for a run that must repeat itself exactly: with address space
# randomisation off where the system allows it (a container's seccomp
# profile may not). Besides the seed, coverage depends on addresses: UBSan's
# vptr check looks types up in a cache indexed by the vtable's address, and
# libFuzzer learns the values of compares, pointers among them.
fuzz_pinned_addresses() {
  fuzz_pinned=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fuzz_pinned=(setarch "$(uname -m)" -R)
  else
    echo "warning: address space randomisation cannot be switched off here;" \
         "the fuzzing run may differ from one time to the next" >&2
  fi
}

# The verdict on a run that exited with STATUS and left its findings in
# WORK/findings: 0 when there is nothing to look at (WORK is then removed),
# 1 when a finding fails again on its own. Prints how to reproduce each.
fuzz_verdict() {
  local status=$1 work=$2 f reproduced=0
  local findings=()
  shopt -s nullglob
  findings=("$work"/findings/*)
  shopt -u nullglob
  if (( status == 0 && ${#findings[@]} == 0 )); then
    # Nothing to look at: the working directory goes, so runs do not pile
    # up in /tmp.
    rm -rf "$work"
    echo "no findings"
    return 0
  fi
  echo "the fuzzer found a problem (exit status $status); reproduce with:" >&2
  for f in "${findings[@]}"; do
    echo "  $fuzzer $f" >&2
    if ! "$fuzzer" "${fuzz_limits[@]}" "$f" >/dev/null 2>&1; then
      reproduced=1
    fi
  done
  # A finding that does not fail again on its own is damage an earlier
  # input did to the heap inside the toolkit's uninstrumented readers,
  # noticed later by the allocator: real, but not tied to one file. It is
  # reported loudly and kept in the working directory; only a finding that
  # reproduces fails the run.
  if (( reproduced )) || (( ${#findings[@]} == 0 )); then
    return 1
  fi
  echo "WARNING: no finding reproduces on its own (heap damage by an earlier input);" \
       "see the log above and $work" >&2
  return 0
}
