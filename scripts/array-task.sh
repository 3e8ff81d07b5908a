#!/usr/bin/env bash
# One task of a batch scheduler's job array over a list of pictures: task T
# of N (T from 0 to N-1) enlarges every N-th name of LIST, from name T+1 on,
# with quillon-cli and the options given after "--". The names in LIST end
# with a NUL byte each, as `find -print0` writes them, so any name works.
# Under Slurm the task id comes from SLURM_ARRAY_TASK_ID; anywhere else give
# it as T. quillon-cli is taken from PATH, or from QUILLON_CLI.
#
#   array-task.sh LIST N [T] -- [QUILLON-CLI OPTIONS...]
#
# Its exit status is quillon-cli's. With --skip-done a task that is run
# again (after a node failed, say) does only what its share still lacks.
set -euo pipefail

usage() {
  echo "usage: $0 LIST N [T] -- [QUILLON-CLI OPTIONS...]" >&2
  exit 2
}

[ $# -ge 3 ] || usage
list=$1 tasks=$2
shift 2
task=${SLURM_ARRAY_TASK_ID:-}
if [ "$1" != "--" ]; then
  task=$1
  shift
fi
[ "${1:-}" = "--" ] || usage
shift
case "$tasks:$task" in
  *[!0-9:]* | :* | *:) usage ;;
esac
if ((task >= tasks)); then
  echo "$0: task $task of $tasks does not exist (tasks count from 0)" >&2
  exit 2
fi

# GNU split hands out the names in turn, so every task gets as many as the
# others, give or take one, whatever their sizes on disk.
split --separator='\0' --number="r/$((task + 1))/$tasks" "$list" |
  "${QUILLON_CLI:-quillon-cli}" --files-from - -0 "$@"
