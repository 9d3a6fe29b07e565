#!/usr/bin/env bash
# ./run.sh without a display, ended each way its message names: Ctrl+C in its
# terminal (SIGINT to its process group) and "kill <pid>" with the PID it
# prints. The client is started by scripts/start-client.sh, the part of
# run.sh that follows the build, as an ordinary user (as "nobody" when the
# test runs as root), logs in by itself and starts its watchdog; 10 s after
# the kill no process of the run may be left (none carries the run's program
# folder in its environment: the client, a client started again, the
# watchdog, Xvfb) and the run's temporary folder (the X server's access
# cookie) is gone. A client that cannot be started is said so, and the run
# ends with its status; so is a named display that cannot be opened.
#   tests/quickstart/run_end.sh [build folder]   (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin="$build/bin"
[[ -x "$bin/IPCClient" && -x "$bin/IPCClientWatch" ]] || { echo "run_end: build the client first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qj-run-end-XXXXXX")
chmod 755 "$work"
runs=()
# The processes whose environment names this program folder.
left_over() {
  local e
  for e in /proc/[0-9]*/environ; do
    grep -qxzF "IPCCLIENT_APP_DIR=$1" "$e" 2>/dev/null && echo "${e#/proc/}" | cut -d/ -f1
  done || true
}
cleanup() {
  for p in "${runs[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  for app in "$work"/app-*; do
    for p in $(left_over "$app"); do kill -KILL "$p" 2>/dev/null || true; done
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "run_end: FAILED: $*" >&2
  for f in "$work"/out-*.txt "$work"/app-*/QJ-Log/clientlog.txt; do
    [[ -f "$f" ]] && { echo "---- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}
wait_for() {  # seconds, text, file
  local end=$((SECONDS + $1))
  until [[ -f "$3" ]] && grep -aqF -- "$2" "$3"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

for way in ctrl-c kill; do
  app="$work/app-$way"
  out="$work/out-$way.txt"
  "$top/scripts/write-user-file.sh" "$app" run-end
  mkdir -p "$work/tmp-$way" "$work/home-$way"
  [[ ${#as_user[@]} -gt 0 ]] && chown -R nobody:nogroup "$app" "$work/tmp-$way" "$work/home-$way"
  # As from a terminal: the script leads a process group of its own, which
  # Ctrl+C signals as a whole.
  # A shell started from a terminal has SIGINT at its default (a background
  # job of this script would inherit it ignored).
  setsid "${as_user[@]}" env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u IPCCLIENT_WATCHDOG_PID \
    -u QT_QPA_PLATFORM HOME="$work/home-$way" TMPDIR="$work/tmp-$way" XDG_RUNTIME_DIR= \
    IPCCLIENT_APP_DIR="$app" QJ_LANSEARCH_TARGETS=127.0.83.1 \
    "$top/scripts/start-client.sh" "$bin/IPCClient" > "$out" 2>&1 &
  run=$!
  runs+=("$run")
  wait_for 30 " ends the client, its watchdog and the virtual server" "$out" || fail "$way: no message on how to end the run"
  pid=$(sed -n 's/.*(or kill \([0-9]*\)) ends the client.*/\1/p' "$out")
  [[ "$pid" == "$run" ]] || fail "$way: the message names PID '$pid', the run is $run"
  wait_for 60 "start watch success." "$app/QJ-Log/clientlog.txt" || fail "$way: the client did not start its watchdog"
  watchdog=0
  for p in $(left_over "$app"); do
    [[ "$(readlink "/proc/$p/exe" 2>/dev/null)" == */IPCClientWatch ]] && watchdog=$p
  done
  ((watchdog > 0)) || fail "$way: no watchdog runs beside the client"

  if [[ "$way" == ctrl-c ]]; then kill -INT -- "-$run"; else kill "$pid"; fi
  sleep 10
  left=$(left_over "$app")
  [[ -z "$left" ]] || fail "$way: still running 10 s after the end: $(for p in $left; do tr '\0' ' ' < /proc/$p/cmdline; echo; done)"
  ! compgen -G "$work/tmp-$way/qj-run-*" > /dev/null || fail "$way: the run's temporary folder is left: $(ls "$work/tmp-$way")"
  grep -aq "client restarted" "$out" && fail "$way: the watchdog started the client again"
  echo "run_end: $way ended the run"
done
# A client that cannot be started (here: not executable) is told as such, the
# run ends with its status, and how to end the run is not said.
app="$work/app-cannot-run"
out="$work/out-cannot-run.txt"
mkdir -p "$app" "$work/tmp-cannot-run" "$work/home-cannot-run" "$work/cannot-run"
cp "$bin/IPCClient" "$work/cannot-run/IPCClient"
chmod a-x "$work/cannot-run/IPCClient"
[[ ${#as_user[@]} -gt 0 ]] && chown -R nobody:nogroup "$app" "$work/tmp-cannot-run" "$work/home-cannot-run"
status=0
"${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u IPCCLIENT_WATCHDOG_PID -u QT_QPA_PLATFORM \
  HOME="$work/home-cannot-run" TMPDIR="$work/tmp-cannot-run" XDG_RUNTIME_DIR= IPCCLIENT_APP_DIR="$app" \
  QJ_LANSEARCH_TARGETS=127.0.83.1 timeout 60 "$top/scripts/start-client.sh" "$work/cannot-run/IPCClient" \
  > "$out" 2>&1 || status=$?
((status == 126)) || fail "cannot-run: the run ended with status $status, not the client's 126"
grep -aqF "could not be started (exit status 126)" "$out" || fail "cannot-run: the failure was not said"
grep -aqF "Ctrl+C here" "$out" && fail "cannot-run: it said how to end a client that never ran"
! compgen -G "$work/tmp-cannot-run/qj-run-*" > /dev/null || fail "cannot-run: the run's temporary folder is left"
echo "run_end: a client that cannot run is told"
# A display that is named but has no X server: said plainly, before the
# client is started (no Qt abort), and the run ends with status 1.
out="$work/out-no-display.txt"
free=
for n in $(seq 150 250); do
  [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] || { free=$n; break; }
done
status=0
"${as_user[@]}" env -u WAYLAND_DISPLAY -u XAUTHORITY -u IPCCLIENT_WATCHDOG_PID -u QT_QPA_PLATFORM DISPLAY=":$free" \
  HOME="$work/home-cannot-run" TMPDIR="$work/tmp-cannot-run" XDG_RUNTIME_DIR= IPCCLIENT_APP_DIR="$app" \
  QJ_LANSEARCH_TARGETS=127.0.83.1 timeout 60 "$top/scripts/start-client.sh" "$bin/IPCClient" \
  > "$out" 2>&1 || status=$?
((status == 1)) || fail "no-display: the run ended with status $status, not 1"
grep -aqF "the display :$free cannot be opened" "$out" || fail "no-display: the failure was not said"
grep -aqF "qt.qpa" "$out" && fail "no-display: the client was started on a display that cannot be opened"
echo "run_end: a display that cannot be opened is told"
echo "run_end: passed"
