#!/usr/bin/env bash
# The guard station's long run as docs/benchmarks.md starts it (in a
# namespace of its own, its output through `tee -i`), made small (one
# recorder, one camera, samples every 5 s) and run as an ordinary user
# ("nobody" when the test runs as root); interrupted with Ctrl+C (SIGINT to
# the pipeline's process group) after its first sample: it must end within a
# bound, leave no process of the run behind (Xvfb, the simulated devices, the
# client, its watchdog) and print the RESULT lines of what it sampled, marked
# cut short, to the terminal and to tee's file. Its first line shows before
# the first sample. A second run, cut while the client starts, says that no
# sample was taken and prints nan for every figure.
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
# Ctrl+C signals the whole group. $1: the run's own folder under $work.
start_run() {
  mkdir -p "$work/$1"
  [[ ${#as_user[@]} -gt 0 ]] && chown nobody:nogroup "$work/$1"
  setsid "${as_user[@]}" env --default-signal=INT HOME="$work" TMPDIR="$work" bash -c '
    unshare -r -m -n sh -c "ip link set lo up && $1/longrun_guard --minutes 10 --sample-seconds 5 \
        --warmup-minutes 0 --recorders 1 --cameras 1 --video-servers 0 --settle-seconds 0 --out $2/out" \
      | tee -i "$2/longrun.txt"' _ "$bin" "$work/$1" > "$work/$1/terminal.txt" 2>&1 &
  run=$!
}
# Ctrl+C to the run; it must end within 60 s and leave nothing running.
interrupt_run() {
  kill -INT -- "-$run"
  local end=$((SECONDS + 60))
  while kill -0 "$run" 2>/dev/null; do
    ((SECONDS < end)) || fail "$1: still running 60 s after Ctrl+C"
    sleep 0.5
  done
  run=0
  sleep 1
  local left
  left=$(left_over)
  [[ -z "$left" ]] || fail "$1: left running: $(for p in $left; do tr '\0' ' ' < /proc/$p/cmdline; echo; done)"
}

start_run sampled
end=$((SECONDS + 150))
head=0
until grep -aq "^SAMPLE " "$work/sampled/terminal.txt" 2>/dev/null; do
  kill -0 "$run" 2>/dev/null || fail "the long run ended before its first sample"
  # Its first line reaches the terminal at once, not with the first sample.
  grep -aq "^longrun: 10 minutes, folders in " "$work/sampled/terminal.txt" 2>/dev/null && head=1
  ((SECONDS < end)) || fail "no sample within 150 s"
  sleep 0.5
done
((head)) || fail "its first line came only with the first sample"
[[ -n "$(left_over)" ]] || fail "no process of the run found while it runs"
interrupt_run sampled
for f in "$work/sampled/terminal.txt" "$work/sampled/longrun.txt"; do
  grep -aq "^RESULT cut_short ours=1.000 unit=bool" "$f" || fail "no cut_short RESULT line in $f"
  grep -aq "^RESULT rss_last ours=[0-9]" "$f" || fail "no RESULT line of the samples in $f"
done
samples=$(grep -ac '^SAMPLE ' "$work/sampled/terminal.txt")

# Cut while the client starts, before any sample: it says so, and no figure
# pretends to have been measured.
start_run early
end=$((SECONDS + 60))
until grep -aq "^longrun: 10 minutes, folders in " "$work/early/terminal.txt" 2>/dev/null; do
  ((SECONDS < end)) || fail "early: no first line within 60 s"
  sleep 0.2
done
sleep 1
grep -aq "^SAMPLE " "$work/early/terminal.txt" && fail "early: a sample came within a second of the start"
interrupt_run early
t="$work/early/terminal.txt"
grep -aq "^RESULT cut_short ours=1.000 unit=bool" "$t" || fail "early: no cut_short RESULT line"
grep -aq "before the first sample" "$t" || fail "early: the cut before any sample was not said"
grep -aq "^RESULT moving_panes_least ours=nan " "$t" || fail "early: moving_panes_least is not nan with no sample"
grep -aq "^RESULT cpu_mean ours=nan " "$t" || fail "early: cpu_mean is not nan with no sample"
echo "longrun_interrupt: passed ($samples samples, and a run cut before its first)"
