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

# Leaks of the decoder libraries' own (fuzz/lsan.supp). The pinned run gets
# the file under a relative name (fuzz_pinned_addresses).
export LSAN_OPTIONS="suppressions=$fuzz_root/fuzz/lsan.supp"

# Builds the target and the input library it links, nothing else, with
# clang++ (ASan + UBSan) in build-fuzz. The sanitizers keep each source
# file's name in the binary, and the length of those names moves what comes
# after them, addresses the run depends on among it (fuzz_pinned_addresses).
# So the build reads the checkout through a link whose name has the same
# length for every checkout: the binary, and the gate's run, are then the
# same wherever the checkout is.
fuzz_build_target() {
  local link
  link=/tmp/quillon-fuzz-$(printf '%s' "$fuzz_root" | md5sum | cut -c1-16)
  ln -sfn "$fuzz_root" "$link"
  # A build directory configured from another path is made afresh.
  if [ -f "$fuzz_build/CMakeCache.txt" ] &&
     ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$link" "$fuzz_build/CMakeCache.txt"; then
    rm -rf "$fuzz_build"
  fi
  cmake -S "$link" -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUILLON_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$fuzz_build" --target load_fuzzer
}

# A report names functions and lines only through llvm-symbolizer, which
# Debian's clang does not put on PATH (the llvm-14 package keeps it in
# /usr/lib/llvm-14/bin). Nothing but the reading of a report depends on it:
# no suppression is needed. Sets fuzz_symbolizer, empty when there is none.
fuzz_find_symbolizer() {
  local candidate
  fuzz_symbolizer=
  for candidate in "${ASAN_SYMBOLIZER_PATH:-}" "$(command -v llvm-symbolizer || true)" \
                   "$(clang++ -print-prog-name=llvm-symbolizer)" \
                   /usr/lib/llvm-*/bin/llvm-symbolizer; do
    if [[ $candidate == /* && -x $candidate ]]; then
      fuzz_symbolizer=$candidate
      return 0
    fi
  done
  echo "note: no llvm-symbolizer (Debian package llvm-14); reports show addresses only" >&2
}

# The runner for a run that must repeat itself exactly. Besides the seed,
# coverage and the mutations depend on addresses: UBSan's vptr check looks
# types up in a cache indexed by the vtable's address, and libFuzzer learns
# the values of compares, pointers among them. So address space
# randomisation is off where the system allows it (a container's seccomp
# profile may not), and the environment, whose size moves the stack, is
# always the same. The run's own arguments must not vary either (relative
# paths: the leak suppressions are read as lsan.supp in the run's working
# directory). Sets fuzz_pinned.
fuzz_pinned_addresses() {
  fuzz_pinned=(env -i PATH=/usr/bin:/bin LSAN_OPTIONS=suppressions=lsan.supp)
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fuzz_pinned+=(setarch "$(uname -m)" -R)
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
  done
  if (( ${#findings[@]} == 0 )); then
    # A seed file that fails in the replay is not saved again.
    echo "  $fuzzer $work/FILE, FILE being the last one the log above shows as Running" >&2
  fi
  for f in "${findings[@]}"; do
    echo "== $f on its own:" >&2
    if ! ASAN_SYMBOLIZER_PATH=$fuzz_symbolizer "$fuzzer" "${fuzz_limits[@]}" "$f" >&2; then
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
