#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once in the sanitizer build. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
jobs=${QJ_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

"$top/scripts/build.sh" normal
(cd "$top/build" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2)

"$top/scripts/build.sh" asan
(cd "$top/build-asan" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2)
