#!/usr/bin/env bash
# Configures (once) and builds one build folder.
#   scripts/build.sh            the normal build in build/
#   scripts/build.sh asan       the sanitizer build in build-asan/ (tests only, no benchmarks)
# Further arguments are passed to cmake --build (for example --target NAME).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
[[ $# -gt 0 ]] && shift
case "$kind" in
  normal) dir="$top/build";      opts=(-DQJ_SANITIZE=OFF -DQJ_BUILD_BENCH=ON) ;;
  asan)   dir="$top/build-asan"; opts=(-DQJ_SANITIZE=ON -DQJ_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S "$top" -B "$dir" -G Ninja "${opts[@]}"
fi
jobs=${QJ_JOBS:-$(nproc)}
cmake --build "$dir" -j "$jobs" "$@"
