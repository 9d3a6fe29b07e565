#!/usr/bin/env bash
# Every path docs/architecture.md names exists: each `...` span that starts
# with a folder of the tree (a * stands for any text; <name> for any folder).
#   tests/docs/architecture_paths.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
python3 - "$top" <<'PY'
import glob, os, re, sys
top = sys.argv[1]
doc = os.path.join(top, "docs", "architecture.md")
roots = ("client/", "components/", "platform/", "tools/", "tests/", "bench/", "docs/", "scripts/", "cmake/")
missing, checked = [], 0
for n, line in enumerate(open(doc, encoding="utf-8"), 1):
    for span in re.findall(r"`([^`\s]+)`", line):
        if not span.startswith(roots):
            continue
        pattern = re.sub(r"<[^>]+>", "*", span)
        checked += 1
        if not glob.glob(os.path.join(top, pattern)):
            missing.append(f"docs/architecture.md:{n}: {span}")
if missing:
    print("paths named in the map that do not exist:")
    print("\n".join(missing))
    sys.exit(1)
print(f"architecture map: {checked} paths, all present")
PY
