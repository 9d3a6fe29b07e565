#!/usr/bin/env bash
# Builds and runs every benchmark. Each prints, as its last line:
#   RESULT <name> ours=<n> ref=<n> unit=<unit> ratio=<ours/ref>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal
status=0
for b in "$top"/build/bin/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
