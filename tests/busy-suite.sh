#!/usr/bin/env bash
# Runs the built test suites as CI's worst case: pinned to two cores with a
# busy loop on each of them, each test once, no second try.
#   tests/busy-suite.sh [runs] [build folder ...]
# Defaults: 3 runs of build/ and build-asan/. Build them first (./test.sh or
# scripts/build.sh). QJ_BUSY_CORES picks the two cores (default 0,1).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
[[ $# -gt 0 ]] && shift
dirs=("$@")
((${#dirs[@]})) || dirs=("$top/build" "$top/build-asan")
cores=${QJ_BUSY_CORES:-0,1}
export QT_QPA_PLATFORM=offscreen

hogs=()
for c in ${cores//,/ }; do
  taskset -c "$c" bash -c 'while :; do :; done' &
  hogs+=($!)
done
trap 'kill "${hogs[@]}" 2>/dev/null' EXIT

status=0
for ((i = 1; i <= runs; ++i)); do
  for d in "${dirs[@]}"; do
    start=$(date +%s)
    if (cd "$d" && taskset -c "$cores" ctest --output-on-failure -j 2); then
      result=passed
    else
      result=FAILED
      status=1
    fi
    echo "busy-suite: run $i of $(basename "$d"): $result in $(( $(date +%s) - start )) s"
  done
done
exit $status
