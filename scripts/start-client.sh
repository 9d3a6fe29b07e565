#!/usr/bin/env bash
# Starts a built client as ./run.sh does (run.sh builds first, then comes
# here): it says the language, where the network probes go and which display
# the client uses. Without a display it starts a virtual X server (Xvfb) of
# its own first and stays in front until the run is over; then the client, its
# watchdog, the clients the watchdog started again, the X server and the
# temporary folder all end together, whether the client was closed, Ctrl+C was
# typed here or this script was sent SIGTERM, SIGINT or SIGHUP (kill <pid>).
#   scripts/start-client.sh <client executable> [client arguments...]
# The variables of run.sh apply (QJ_LANSEARCH_TARGETS, IPCCLIENT_APP_DIR).
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 <client executable> [arguments...]" >&2; exit 2; }
exe=$1
shift
say() { echo "run.sh: $*"; }

registry="${IPCCLIENT_APP_DIR:-$(dirname "$exe")}/Config/Registry.ini"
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

if [[ -n "${DISPLAY:-}" ]]; then
  # A display that is named but cannot be opened (no X server there, or this
  # user may not use it) is said plainly before the client would abort on it.
  if command -v xdotool > /dev/null && ! xdotool getdisplaygeometry > /dev/null 2>&1; then
    echo "run.sh: the display $DISPLAY cannot be opened: no X server answers there, or this user may not use" \
      "it (XAUTHORITY). Start the client on a desktop, or without a display (env -u DISPLAY ./run.sh) on a" \
      "virtual X server of its own" >&2
    exit 1
  fi
  say "starting the client on display $DISPLAY"
  exec "$exe" "$@"
fi

# No display: a virtual X server on the first free display from :99 on, its
# access cookie in a temporary folder of this run.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qj-run-XXXXXX")
xvfb=0
client=0
end_run() {
  trap '' INT TERM HUP
  # The client runs in a process group of its own, which its watchdog and
  # every client the watchdog starts again share: the group ends as one.
  if ((client > 0)); then
    kill -TERM -- "-$client" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 -- "-$client" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$client" 2>/dev/null || true
    client=0
  fi
  if ((xvfb > 0)); then
    kill -TERM "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=0
  fi
  rm -rf "$tmp"
}
trap 'end_run; exit 130' INT
trap 'end_run; exit 143' TERM
trap 'end_run; exit 129' HUP
trap 'end_run' EXIT

export XAUTHORITY="$tmp/Xauthority"
touch "$XAUTHORITY"
display=
for n in $(seq 99 199); do
  [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
  xauth -q -f "$XAUTHORITY" add ":$n" . "$(mcookie)"
  rm -f "$tmp/ready"
  # A session of its own: Ctrl+C here reaches this script alone, which ends
  # the client before the X server it draws on.
  setsid Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" -displayfd 3 \
    3> "$tmp/ready" > "$tmp/xvfb.txt" 2>&1 &
  xvfb=$!
  until [[ -s "$tmp/ready" ]] || ! kill -0 "$xvfb" 2>/dev/null; do sleep 0.1; done
  if [[ -s "$tmp/ready" ]]; then
    display=":$n"
    break
  fi
  wait "$xvfb" 2>/dev/null || true  # another run took this display first
  xvfb=0
done
if [[ -z "$display" ]]; then
  echo "run.sh: no virtual X server could start:" >&2
  cat "$tmp/xvfb.txt" >&2 || true
  exit 1
fi
export DISPLAY=$display
say "no display: the client runs on the virtual X server $DISPLAY (Xvfb, 1920x1080), which shows nothing here;" \
  "a picture of its screen: XAUTHORITY=$XAUTHORITY ffmpeg -v error -f x11grab -video_size 1920x1080 -i $DISPLAY -frames:v 1 -y screen.png"
setsid "$exe" "$@" < /dev/null &
client=$!
# How to end the run is said once the client really runs: a program that
# cannot be started (not executable, not a program of this machine) ends at
# once with its status, and the run ends with it.
real=$(readlink -f "$exe" || true)
until [[ "$(readlink "/proc/$client/exe" 2>/dev/null)" == "$real" ]]; do
  state=$(sed 's/.*) //' "/proc/$client/stat" 2>/dev/null | cut -d' ' -f1 || true)
  if [[ -z "$state" || "$state" == Z ]]; then
    status=0
    wait "$client" || status=$?
    client=0
    if ((status == 126 || status == 127)); then
      echo "run.sh: the client $exe could not be started (exit status $status)" >&2
    else
      echo "run.sh: the client ended at once (exit status $status)" >&2
    fi
    exit "$status"
  fi
  sleep 0.05
done
say "Ctrl+C here (or kill $$) ends the client, its watchdog and the virtual server"
status=0
wait "$client" || status=$?
# A client that faulted is started again by its watchdog: the run lasts as
# long as the group does (the watchdog gives up on a client that cannot start).
while kill -0 -- "-$client" 2>/dev/null; do
  sleep 0.5 &
  wait $! || true
done
exit "$status"
