#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it,
# and names the files. Fix with: clang-format -i FILE...
# Run from anywhere inside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing: scripts/install-deps.sh installs it" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
# One clang-format for every file; it names each file it would change.
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
    <<<"$report" | sort -u)
  echo "not formatted as .clang-format says ($(clang-format --version)):" >&2
  if ((${#bad[@]})); then
    printf '  %s\n' "${bad[@]}" >&2
    echo "fix with: clang-format -i ${bad[*]}" >&2
  else
    echo "$report" >&2
  fi
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
