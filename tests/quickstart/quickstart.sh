#!/usr/bin/env bash
# The README's quick start, followed unattended: the simulated camera and
# recorder started with the README's commands (on addresses of this test's
# own), the client started as ./run.sh starts it (English, its network probes
# kept on those two addresses) but offscreen and in a program folder of its
# own; passes when both devices are logged in to and a picture of the camera
# is decoded in a pane.
# The clicks of the quick start are replaced by the files they leave behind:
# the administrator's password chosen, saved, with automatic login
# (UserInfo.xml); both devices found and given their password (DevInfo.xml);
# the camera on the first pane (Recover.xml, the grid as at the last exit).
#   tests/quickstart/quickstart.sh [build folder]  with the programs of a
#                                                 build folder (default build/)
#   tests/quickstart/quickstart.sh --fresh-clone   clones this repository into
#       a new folder, builds it as the quick start's first step says (timed),
#       then runs the rest with that clone and its ./run.sh
# QJ_E2E_KEEP=1 keeps the work folder (logs, program folder) for a look.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qj-quickstart-XXXXXX")
app="$work/app"
pids=()
cleanup() {
  # Each program runs in a group of its own: the client's watchdog and
  # run.sh's virtual X server go with it.
  for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
  sleep 1
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  if [[ -n "${QJ_E2E_KEEP:-}" ]]; then echo "quickstart: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "quickstart: FAILED: $*" >&2
  for f in "$app/QJ-Log/clientlog.txt" "$work/client-output.txt" "$work"/devsim-*.txt; do
    [[ -f "$f" ]] && { echo "---- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}
# Waits up to $1 seconds for the text $2 in the file $3.
wait_for() {
  local end=$((SECONDS + $1))
  until [[ -f "$3" ]] && grep -aqF -- "$2" "$3"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

fresh=0
if [[ "${1:-}" == "--fresh-clone" ]]; then
  fresh=1
  git clone -q "$top" "$work/clone"
  top="$work/clone"
  build="$top/build"
  # Step 1, as the README says.
  start=$(date +%s)
  (cd "$top" && scripts/setup.sh && scripts/build.sh normal --target qj_program)
  echo "quickstart: step 1 (the first build of a fresh clone) took $(($(date +%s) - start)) s"
else
  build=$(cd "${1:-$top/build}" && pwd)
fi
bin="$build/bin"
[[ -x "$bin/IPCClient" && -x "$bin/devsim" ]] || fail "build the client first: scripts/build.sh normal --target qj_program"

cam=127.0.36.2
nvr=127.0.36.3
mkdir -p -m 700 "$app/Config"

# Step 2: a simulated camera and a 4-channel recorder.
printf 'password = change-me\n' > "$work/dev.conf"
setsid "$bin/devsim" --config "$work/dev.conf" --bind $cam --type camera \
    --videoport 8554 --ptzport 8091 --lifetime 1200 > "$work/devsim-camera.txt" 2>&1 &
pids+=($!)
setsid "$bin/devsim" --config "$work/dev.conf" --bind $nvr --type nvr --channels 4 \
    --videoport 8554 --ptzport 8555 --lifetime 1200 > "$work/devsim-nvr.txt" 2>&1 &
pids+=($!)
wait_for 20 "devsim control $cam:8091" "$work/devsim-camera.txt" || fail "the simulated camera did not start"
wait_for 20 "devsim control $nvr:8555" "$work/devsim-nvr.txt" || fail "the simulated recorder did not start"

# Steps 3 to 5 as their results: the password "quick-start" chosen and
# saved, both devices with the devices' password, the camera on pane 1.
"$top/scripts/write-user-file.sh" "$app" quick-start
head='<?xml version="1.0" encoding="gb2312" ?>'
cat > "$app/Config/DevInfo.xml" <<EOF
$head
<DevInfo>
<DevList>
<Dev><DevType>1</DevType><DevId>Camera</DevId><DevName>Camera</DevName><GroupName>Default</GroupName><LoginName>admin</LoginName><LoginPsw>change-me</LoginPsw><IPAddr>$cam</IPAddr><Resolution>cif</Resolution><DefRes>cif</DefRes><ProtocolType>TCP</ProtocolType><Online>1</Online><PtzPort>8091</PtzPort><VideoPort>8554</VideoPort></Dev>
<Dev><DevType>4</DevType><DevId>Recorder</DevId><DevName>Recorder</DevName><GroupName>Default</GroupName><LoginName>admin</LoginName><LoginPsw>change-me</LoginPsw><IPAddr>$nvr</IPAddr><Online>1</Online><NVRChannels>4</NVRChannels><CurNVRChannel>0</CurNVRChannel><PtzPort>8555</PtzPort><VideoPort>8554</VideoPort></Dev>
</DevList>
<GroupList><Group><GroupName nType="1">Default</GroupName></Group></GroupList>
</DevInfo>
EOF
cat > "$app/Config/Recover.xml" <<EOF
$head
<RecoverInfo>
<SurStauts UserName="admin" DevId="Camera" DevName="Camera" WndNo="0" MonitorNum="0" DispMode="4" />
</RecoverInfo>
EOF

# Step 3: the client, as ./run.sh starts it.
export IPCCLIENT_APP_DIR="$app" QJ_LANSEARCH_TARGETS=$cam,$nvr QJ_LANGUAGE=English
# What the client and run.sh's virtual X server leave in the temporary and
# runtime folders goes with the work folder.
mkdir -p -m 700 "$work/tmp" "$work/runtime"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/xdg-config" XDG_DATA_HOME="$work/xdg-data"
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime"
unset IPCCLIENT_WATCHDOG_PID IPCCLIENT_ADMIN_PASSWORD
if ((fresh)); then
  (cd "$top" && exec setsid ./run.sh) > "$work/client-output.txt" 2>&1 &
else
  "$top/scripts/set-language.sh" "$QJ_LANGUAGE" > /dev/null
  setsid "$bin/IPCClient" > "$work/client-output.txt" 2>&1 &
fi
pids+=($!)

log="$app/QJ-Log/clientlog.txt"
wait_for 60 "($cam:8091) logged in as admin." "$log" || fail "the camera was not logged in to"
wait_for 60 "($nvr:8555) logged in as admin." "$log" || fail "the recorder was not logged in to"
grep -aqF '"Language"="English"' "$app/Config/Registry.ini" || fail "the language was not written"
wait_for 60 ": first picture " "$log" || fail "no picture of the camera was decoded"
echo "quickstart: passed ($(grep -aF ': first picture ' "$log" | head -n 1 | sed 's/.*  //'))"
