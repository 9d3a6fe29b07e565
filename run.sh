#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client. Without a display
# it starts a virtual X server first and runs the client there.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal
exe="$top/build/bin/IPCClient"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "$@"
fi
exec "$exe" "$@"
