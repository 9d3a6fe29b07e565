#!/usr/bin/env bash
# Installs what is missing, builds the client (and the simulated device to try
# it with; tests and benchmarks are built by ./test.sh and bench/run.sh) and
# starts it. Without a display it starts a virtual X server first and runs the
# client there. Arguments go to the client. Before the start it says the
# language, where the network probes go and which display the client uses.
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
exe="$top/build/bin/IPCClient"
if [[ -n "${QJ_LANGUAGE:-}" ]]; then
  "$top/scripts/set-language.sh" "$QJ_LANGUAGE"
fi
say() { echo "run.sh: $*"; }

registry="${IPCCLIENT_APP_DIR:-$top/build/bin}/Config/Registry.ini"
language=$(sed -n 's/^"Language"="\(.*\)"\r\{0,1\}$/\1/p' "$registry" 2>/dev/null | tail -n 1 || true)
case "$language" in
  English) say "language: English (QJ_LANGUAGE=Chinese ./run.sh, or scripts/set-language.sh Chinese, changes it)" ;;
  *) say "language: ${language:-Simplified Chinese} (QJ_LANGUAGE=English ./run.sh, or scripts/set-language.sh English, changes it)" ;;
esac

if [[ -z "${QJ_LANSEARCH_TARGETS+set}" ]]; then
  export QJ_LANSEARCH_TARGETS=127.0.0.2,127.0.0.3
fi
if [[ -n "$QJ_LANSEARCH_TARGETS" ]]; then
  say "network probes (LAN search, free-address scan) kept on $QJ_LANSEARCH_TARGETS;" \
    "QJ_LANSEARCH_TARGETS=<addresses> names others, QJ_LANSEARCH_TARGETS= ./run.sh searches the local network"
else
  say "network probes reach the whole local network (LAN search by broadcast)"
fi

if [[ -z "${DISPLAY:-}" ]]; then
  # xvfb-run picks a free display; the client, started by the shell below,
  # names it and takes the shell's process id.
  exec xvfb-run -a -s "-screen 0 1920x1080x24" sh -c \
    'echo "run.sh: no display: the client runs on the virtual X server $DISPLAY (Xvfb, 1920x1080), which shows nothing here; Ctrl+C here (or kill $$) ends the client and the virtual server"; exec "$0" "$@"' \
    "$exe" "$@"
fi
say "starting the client on display $DISPLAY"
exec "$exe" "$@"
