#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan+UBSan) in build-fuzz/
# and runs each one for a bounded time. Not part of ./test.sh.
#   tests/fuzz/run.sh [seconds per target, default 60]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
targets=(alarm_notice cloud_reply devproto_frame devproto_records playback_fed vx_frame)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run.sh: installing clang" >&2
  if [[ $(id -u) -eq 0 ]]; then apt-get install -y clang; else sudo apt-get install -y clang; fi
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "run.sh: clang++ has no libFuzzer here" >&2
  exit 1
fi

dir="$top/build-fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQJ_FUZZ=ON -DQJ_BUILD_BENCH=OFF \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
fi
cmake --build "$dir" -j "${QJ_JOBS:-3}" --target "${targets[@]/#/fuzz_}"

status=0
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  mkdir -p "$corpus"
  echo "== fuzz_$t for ${secs}s"
  # Inputs up to a whole frame of the device protocol (16-byte header and a
  # 64 KiB body); one that takes over 5 s is a finding.
  if ! "$dir/bin/fuzz_$t" -max_total_time="$secs" -max_len=65552 -timeout=5 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/" "$corpus" "$top/tests/fuzz/seeds/$t"; then
    status=1
  fi
done
exit $status
