#!/usr/bin/env bash
# Prints the processors this process may run on (its affinity, as taskset
# or a cpuset sets it), one number a line, in order. The test command and
# the fuzzing gate share them out with it.
set -euo pipefail
for range in $(taskset -cp $$ | sed 's/.*: //; s/,/ /g'); do
  if [[ $range == *-* ]]; then
    seq "${range%-*}" "${range#*-}"
  else
    echo "$range"
  fi
done
