#!/usr/bin/env bash
# Builds and runs every benchmark. Each prints, as its last lines:
#   RESULT <name> ours=<n> ref=<n> unit=<unit> ratio=<ours/ref>
# and, for a figure made of several runs of each side, the ratio is the
# median of the pairs' ratios (our run and the reference's of the same
# repetition), followed by pairs=<n> spread=<low>..<high>.
# The benchmarks run pinned to two cores (BENCH_CPUS, default 0,1), as the
# goals are stated for a two-core machine; helpers (test servers, keepers,
# the simulated recorder) run on the remaining cores, or on BENCH_HELPER_CPUS
# (for example 0-4) when set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cpus=${BENCH_CPUS:-0,1}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal
status=0
for b in "$top"/build/bin/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  taskset -c "$cpus" "$b" || status=1
done
exit $status
