#!/usr/bin/env bash
# Installs what is missing, builds the client (and the simulated device to try
# it with; tests and benchmarks are built by ./test.sh and bench/run.sh) and
# starts it. Without a display it starts a virtual X server first and runs the
# client there. Arguments go to the client.
#   QJ_LANGUAGE=English|Chinese   the interface language, kept in the program
#                                 folder's Config/Registry.ini as the installer
#                                 would
#   IPCCLIENT_APP_DIR=<folder>    the folder of the operator's data (Config,
#                                 logs, recordings); default: beside the client
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal --target qj_program
exe="$top/build/bin/IPCClient"
if [[ -n "${QJ_LANGUAGE:-}" ]]; then
  "$top/scripts/set-language.sh" "$QJ_LANGUAGE"
fi
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "$@"
fi
exec "$exe" "$@"
