#!/usr/bin/env bash
# Takes the pictures of the operator's manual from the running client: a
# simulated camera, recorder and two decoders on loopback, the client on an
# X server of its own (Xvfb, 1366x768) in each language, driven with real
# clicks (xdotool) to the record query page, the TV wall and the map, each
# grabbed from the server (ffmpeg x11grab) into client/res/manual/pictures/
# as <page>-<en|zh>.jpg (960 pixels wide). The clicks are the operator's; what they would
# otherwise type first (login, devices, a record scheme, the wall's monitors,
# a map) is written as the files they leave, as tests/quickstart does.
# Run it inside a network namespace of its own (it binds 127.0.68.x):
#   unshare -n sh -c 'ip link set lo up && tools/manual/screenshots.sh [build]'
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin="$build/bin"
out="${QJ_MANUAL_PICTURES:-$top/client/res/manual/pictures}"
work=$(mktemp -d "${TMPDIR:-/tmp}/qj-manual-XXXXXX")
display=:${QJ_SHOTS_DISPLAY:-471}
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
  if [[ -n "${QJ_SHOTS_KEEP:-}" ]]; then echo "screenshots: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
say() { echo "screenshots: $*"; }
wait_for() {
  local end=$((SECONDS + $1))
  until [[ -f "$3" ]] && grep -aqF -- "$2" "$3"; do
    ((SECONDS < end)) || return 1
    sleep 0.3
  done
}
# The record scheme below warns on the pages when its storage has less than
# 20 GiB free: such a picture is no use.
free_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if ((free_kib < 20 * 1024 * 1024)); then
  say "less than 20 GiB free in $work (TMPDIR): the record scheme would warn on every page"
  exit 1
fi
x() { DISPLAY=$display xdotool "$@"; }
click() { x mousemove "$1" "$2" sleep 0.2 click 1; sleep "${3:-1.5}"; }
dclick() { x mousemove "$1" "$2" sleep 0.2 click --repeat 2 --delay 120 1; sleep "${3:-1.5}"; }
drag() { x mousemove "$1" "$2" sleep 0.3 mousedown 1 sleep 0.3 mousemove $(($1 + 10)) $(($2 + 10)) sleep 0.3 mousemove "$3" "$4" sleep 0.5 mouseup 1; sleep "${5:-1.5}"; }
grab() { ffmpeg -loglevel error -y -f x11grab -video_size 1366x768 -i "$display" -frames:v 1 "$1"; }

cam=127.0.68.2 nvr=127.0.68.3 dec=127.0.68.5 mdec=127.0.68.6
app="$work/app"
storage="$work/recordings"
mkdir -p -m 700 "$app/Config" "$storage" "$work/tmp" "$work/runtime"
(umask 077; printf 'password = change-me\n' > "$work/dev.conf")
start_devsim() {
  setsid "$bin/devsim" --config "$work/dev.conf" --lifetime 1800 "$@" >> "$work/devsim.txt" 2>&1 &
  pids+=($!)
}
start_devsim --bind $cam --type camera --videoport 8554 --ptzport 8091
start_devsim --bind $nvr --type nvr --channels 4 --videoport 8554 --ptzport 8555
start_devsim --bind $dec --type decoder --ptzport 8091
start_devsim --bind $mdec --type mdecoder --ptzport 8091
for a in $cam:8091 $nvr:8555 $dec:8091 $mdec:8091; do
  wait_for 20 "devsim control $a" "$work/devsim.txt" || { cat "$work/devsim.txt"; exit 1; }
done

"$top/scripts/write-user-file.sh" "$app" manual
head='<?xml version="1.0" encoding="gb2312" ?>'
dev() { # type id ip ptz video [extra]
  echo "<Dev><DevType>$1</DevType><DevId>$2</DevId><DevName>$2</DevName><GroupName>Default</GroupName><LoginName>admin</LoginName><LoginPsw>change-me</LoginPsw><IPAddr>$3</IPAddr><Resolution>cif</Resolution><DefRes>cif</DefRes><ProtocolType>TCP</ProtocolType><Online>1</Online><PtzPort>$4</PtzPort><VideoPort>$5</VideoPort>${6:-}</Dev>"
}
cat > "$app/Config/DevInfo.xml" <<XML
$head
<DevInfo>
<DevList>
$(dev 1 Lobby $cam 8091 8554)
$(dev 4 Recorder $nvr 8555 8554 "<NVRChannels>4</NVRChannels><CurNVRChannel>0</CurNVRChannel>")
$(dev 2 Decoder $dec 8091 8554)
$(dev 5 Decoder-4 $mdec 8091 8554)
</DevList>
<GroupList><Group><GroupName nType="1">Default</GroupName></Group></GroupList>
</DevInfo>
XML

# A record scheme recording the camera all day in one-minute files: what the
# record query page lists.
cat > "$app/Config/RecInfo.xml" <<XML
$head
<RecInfo>
<RecScheme><SchemeName>Lobby</SchemeName><StoragePath1>$storage</StoragePath1><SaveDate>30</SaveDate><StorageScheme>1</StorageScheme><OnOff>1</OnOff><PreRecTime>0</PreRecTime><RecFileTime>60</RecFileTime><RecAudio>0</RecAudio><RecStreamType>0</RecStreamType><StartType>0</StartType><DetRecTime>30</DetRecTime><Dev><DevName DevId="Lobby">Lobby</DevName></Dev><RecTimeList><RecTime><TimeDuration>0</TimeDuration><DayOfWeek>8</DayOfWeek><StartTime>00:00:00</StartTime><EndTime>23:59:59</EndTime></RecTime></RecTimeList></RecScheme>
</RecInfo>
XML

# A floor plan (a JPEG, as Add Map asks for) and the map showing it, without
# devices: the operator places them.
mkdir -p "$app/Maps"
ffmpeg -loglevel error -y -f lavfi -i "color=c=0xF3EFE4:s=1100x640,\
drawbox=x=40:y=40:w=1020:h=560:c=0x3A3A3A:t=8,drawbox=x=40:y=40:w=380:h=260:c=0x3A3A3A:t=6,\
drawbox=x=420:y=40:w=300:h=260:c=0x3A3A3A:t=6,drawbox=x=720:y=40:w=340:h=260:c=0x3A3A3A:t=6,\
drawbox=x=40:y=380:w=520:h=220:c=0x3A3A3A:t=6,drawbox=x=560:y=380:w=500:h=220:c=0x3A3A3A:t=6,\
drawbox=x=180:y=292:w=80:h=16:c=0xF3EFE4:t=fill,drawbox=x=540:y=292:w=80:h=16:c=0xF3EFE4:t=fill,\
drawbox=x=300:y=372:w=80:h=16:c=0xF3EFE4:t=fill,drawbox=x=760:y=372:w=80:h=16:c=0xF3EFE4:t=fill,\
drawbox=x=470:y=140:w=200:h=60:c=0xB8C7D9:t=fill,drawbox=x=100:y=440:w=120:h=120:c=0xC9D9B8:t=fill" \
  -frames:v 1 -q:v 2 "$app/Maps/floor1.jpg"
write_map() { # name picture
  python3 - "$app/MapData" "$1" "$2" <<'PY'
import os, struct, sys
folder, name, picture = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(folder, exist_ok=True)
field = lambda text, size: text.encode("gbk").ljust(size, b"\0")
record = struct.pack("<i", 0) + field(name, 1024) + field(picture, 1024) + field("", 1024) + struct.pack("<ii", 0, 0)
assert len(record) == 3084
open(os.path.join(folder, "MapInfo.dll"), "wb").write(record)
open(os.path.join(folder, "MapDevInfo.dll"), "wb").write(b"")
PY
}
# A wall of 3 rows of 4 screens, no monitor drawn yet.
write_wall() {
  printf '%s\n<TVWallInfo><TVWallX>3</TVWallX><TVWallY>4</TVWallY></TVWallInfo>\n' "$head" > "$app/Config/TVWall.xml"
}

run_client() { # language
  IPCCLIENT_APP_DIR="$app" "$top/scripts/set-language.sh" "$1" > /dev/null
  setsid Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp > "$work/xvfb.txt" 2>&1 &
  xvfb=$!
  pids+=($xvfb)
  sleep 1
  IPCCLIENT_APP_DIR="$app" QJ_LANSEARCH_TARGETS=$cam DISPLAY=$display QT_QPA_PLATFORM=xcb \
    XDG_CONFIG_HOME="$work/xdg" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" \
    setsid "$bin/IPCClient" > "$work/client-$1.txt" 2>&1 &
  client=$!
  pids+=($client)
  rm -f "$app/QJ-Log/clientlog.txt"
  wait_for 60 "($cam:8091) logged in as admin." "$app/QJ-Log/clientlog.txt" || { say "the client did not log in"; exit 1; }
  sleep 3
}

stop_client() {
  kill -TERM -- "-$client" "-$xvfb" 2>/dev/null || true
  sleep 2
}
# 960 pixels wide: the manual's window and page show them whole.
jpeg() { ffmpeg -loglevel error -y -i "$1" -vf scale=960:-1:flags=lanczos -q:v 3 "$2"; }

first=1
for lang in English Chinese; do
  sfx=$([[ $lang == English ]] && echo en || echo zh)
  map=$([[ $lang == English ]] && echo "Ground floor" || echo "一楼")
  write_wall
  write_map "$map" "$app/Maps/floor1.jpg"
  run_client $lang
  if ((first)); then
    say "letting the scheme record a few files"
    sleep 150
    first=0
  fi

  # The record query page: the camera picked in the page's tree, Query, the
  # first file played by a double click.
  click 277 32
  click 113 165
  click 279 569 4
  dclick 400 616 5
  grab "$work/record-$sfx.png"

  # The TV wall: two monitors drawn over the cells; the decoder dropped on
  # the first, then the camera (the decoder shows it); the four-window
  # decoder bound to the second.
  click 771 32
  drag 300 150 760 480
  drag 930 150 1200 300
  drag 120 205 500 300 3
  drag 113 165 500 320 4
  drag 124 225 1050 200 3
  grab "$work/tvwall-$sfx.png"

  # The map: picked in the map list, the camera dropped on it from the
  # device list, a click on its icon opens its pop-up.
  click 936 32
  click 100 145
  click 47 746
  drag 113 165 700 260 3
  click 700 260 6
  grab "$work/map-$sfx.png"

  stop_client
done
mkdir -p "$out"
for f in "$work"/*.png; do
  jpeg "$f" "$out/$(basename "${f%.png}").jpg"
done
say "pictures in $out"
