#!/usr/bin/env bash
# Installs what is missing, builds the client (and the simulated device to try
# it with; tests and benchmarks are built by ./test.sh and bench/run.sh) and
# starts it with scripts/start-client.sh: without a display on a virtual X
# server of its own, which ends with the client. Arguments go to the client.
# Before the start it says the language, where the network probes go, which
# display the client uses and how to end the run.
#   QJ_LANGUAGE=English|Chinese   the interface language, kept in the program
#                                 folder's Config/Registry.ini as the installer
#                                 would
#   QJ_LANSEARCH_TARGETS=<list>   the only addresses the client's network
#                                 probes reach; unset: the quick start's
#                                 simulated devices on loopback (127.0.0.2,
#                                 127.0.0.3); set but empty: the whole local
#                                 network (broadcast)
#   IPCCLIENT_APP_DIR=<folder>    the folder of the operator's data (Config,
#                                 logs, recordings); default: beside the client
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal --target qj_program
if [[ -n "${QJ_LANGUAGE:-}" ]]; then
  "$top/scripts/set-language.sh" "$QJ_LANGUAGE"
fi
exec "$top/scripts/start-client.sh" "$top/build/bin/IPCClient" "$@"
