#!/usr/bin/env bash
# The guard station's long run as docs/benchmarks.md starts it (in a
# namespace of its own, its output through `tee -i`), made small (one
# recorder, one camera, samples every 5 s) and run as an ordinary user
# ("nobody" when the test runs as root); interrupted with Ctrl+C (SIGINT to
# the pipeline's process group) after its first sample: it must end within a
# bound, leave no process of the run behind (Xvfb, the simulated devices, the
# client, its watchdog) and print the RESULT lines of what it sampled, marked
# cut short, to the terminal and to tee's file. Its first line shows before
# the first sample.
#   tests/docs/longrun_interrupt.sh [build folder]   (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin="$build/bin"
[[ -x "$bin/longrun_guard" ]] || { echo "longrun_interrupt: build longrun_guard first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qj-longrun-int-XXXXXX")
chmod 755 "$work"
run=0
# The processes of the run: every one carries the run's folder in its
# command line or its environment (the client's program folder lies in it).
left_over() {
  local p
  for p in /proc/[0-9]*; do
    [[ "${p#/proc/}" == "$$" ]] && continue
    if grep -qzF "$work" "$p/cmdline" 2>/dev/null || grep -qxzF "HOME=$work" "$p/environ" 2>/dev/null; then
      echo "${p#/proc/}"
    fi
  done
}
cleanup() {
  ((run > 0)) && kill -KILL -- "-$run" 2>/dev/null || true
  for p in $(left_over); do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "longrun_interrupt: FAILED: $*" >&2
  for f in "$work/terminal.txt" "$work/out/client/QJ-Log/clientlog.txt"; do
    [[ -f "$f" ]] && { echo "---- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chown nobody:nogroup "$work"
fi
# The pipeline leads a process group of its own, as in a terminal, where
# Ctrl+C signals the whole group.
setsid "${as_user[@]}" env --default-signal=INT HOME="$work" TMPDIR="$work" bash -c '
  unshare -r -m -n sh -c "ip link set lo up && $1/longrun_guard --minutes 10 --sample-seconds 5 \
      --warmup-minutes 0 --recorders 1 --cameras 1 --video-servers 0 --settle-seconds 0 --out $2/out" \
    | tee -i "$2/longrun.txt"' _ "$bin" "$work" > "$work/terminal.txt" 2>&1 &
run=$!

end=$((SECONDS + 150))
head=0
until grep -aq "^SAMPLE " "$work/terminal.txt" 2>/dev/null; do
  kill -0 "$run" 2>/dev/null || fail "the long run ended before its first sample"
  # Its first line reaches the terminal at once, not with the first sample.
  grep -aq "^longrun: 10 minutes, folders in " "$work/terminal.txt" 2>/dev/null && head=1
  ((SECONDS < end)) || fail "no sample within 150 s"
  sleep 0.5
done
((head)) || fail "its first line came only with the first sample"
[[ -n "$(left_over)" ]] || fail "no process of the run found while it runs"
kill -INT -- "-$run"
end=$((SECONDS + 60))
while kill -0 "$run" 2>/dev/null; do
  ((SECONDS < end)) || fail "still running 60 s after Ctrl+C"
  sleep 0.5
done
sleep 1
left=$(left_over)
[[ -z "$left" ]] || fail "left running: $(for p in $left; do tr '\0' ' ' < /proc/$p/cmdline; echo; done)"
for f in "$work/terminal.txt" "$work/longrun.txt"; do
  grep -aq "^RESULT cut_short ours=1.000 unit=bool" "$f" || fail "no cut_short RESULT line in $f"
  grep -aq "^RESULT rss_last ours=[0-9]" "$f" || fail "no RESULT line of the samples in $f"
done
echo "longrun_interrupt: passed ($(grep -ac '^SAMPLE ' "$work/terminal.txt") samples)"
