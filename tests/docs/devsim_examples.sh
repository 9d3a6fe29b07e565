#!/usr/bin/env bash
# Runs every simulated-device command line that README.md and docs/*.md give
# (the lines of their shell examples that start build/bin/devsim, with the
# line writing the password file), as an ordinary user, and checks that each
# device comes up: a camera, recorder or video server serves its video (ffprobe
# reads the main stream of its first channel), a decoder speaks the device
# protocol. Run as root (CI), the examples run as "nobody" from a folder of
# that user's; run as anyone else, as that user.
# The addresses are moved to 127.67.<example>.x (the order of the example
# kept) so the check meets neither other tests nor its own other examples; ports and every other setting stay as
# written, and lifetimes are cut to a minute.
#   tests/docs/devsim_examples.sh [build folder]   (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
[[ -x "$build/bin/devsim" ]] || { echo "devsim_examples: build devsim first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qj-docs-devsim-XXXXXX")
chmod 755 "$work"
pgids=()
cleanup() {
  for p in "${pgids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
fi

# One file per fenced shell block that starts a simulated device: the
# password-file line and the devsim lines (continuations joined), addresses
# moved, lifetimes cut.
python3 - "$top" "$work" <<'EOF'
import glob, os, re, sys
top, work = sys.argv[1], sys.argv[2]
n = 0
conf_line = r"printf 'password = [^']*' > \S+\)?$"
# A block that starts the quick start's device again uses the quick start's
# password file: it gets the README's line.
readme_conf = [l.strip() for l in open(os.path.join(top, "README.md"), encoding="utf-8").read().splitlines()
               if re.search(conf_line, l.strip())][:1]
for doc in [os.path.join(top, "README.md")] + sorted(glob.glob(os.path.join(top, "docs", "*.md"))):
    text = open(doc, encoding="utf-8").read()
    for block in re.findall(r"^ *```[a-z]*\n(.*?)^ *```", text, re.S | re.M):
        lines = [l.strip() for l in block.replace("\\\n", " ").splitlines()]
        devsim = [l for l in lines if l.startswith("build/bin/devsim ")]
        if not devsim:
            continue
        conf = [l for l in lines if re.search(conf_line, l)] or readme_conf
        addresses = {}
        def move(m):
            return addresses.setdefault(m.group(0), "127.67.%d.%d" % (n + 1, len(addresses) + 2))
        script = []
        for l in conf + devsim:
            l = re.sub(r"\b127\.\d+\.\d+\.\d+\b", move, l)
            l = re.sub(r"--lifetime \d+", "--lifetime 60", l)
            script.append(l)
        n += 1
        name = os.path.join(work, "example-%02d" % n)
        with open(name + ".sh", "w") as f:
            f.write("# %s\n" % os.path.relpath(doc, top) + "\n".join(script) + "\nwait\n")
print("devsim_examples: %d examples" % n)
EOF

examples=("$work"/example-*.sh)
# README, cascade, simulated devices and TV wall each give one.
[[ ${#examples[@]} -ge 4 ]] || { echo "devsim_examples: FAILED: found ${#examples[@]} examples, expected at least 4" >&2; exit 1; }

failed=0
for ex in "${examples[@]}"; do
  dir="${ex%.sh}.d"
  mkdir -p "$dir/build/bin"
  cp "$build/bin/devsim" "$dir/build/bin/"
  cp "$ex" "$dir/run.sh"
  [[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$dir"
  setsid sh -c 'cd "$1" && shift && exec "$@" sh run.sh >output.txt 2>&1' sh "$dir" "${as_user[@]}" &
  pgid=$!
  pgids+=($pgid)
  bad=0
  echo "devsim_examples: $(head -n 1 "$ex" | cut -c3-): $(grep -c devsim "$ex") devices"
  # Each devsim line of the example, as it runs: its address and type.
  while IFS= read -r line; do
    addr=$(grep -oE -- '--bind 127\.67\.[0-9]+\.[0-9]+' <<<"$line" | cut -d' ' -f2)
    type=$(grep -oE -- '--type [a-z]+' <<<"$line" | cut -d' ' -f2 || true)
    type=${type:-camera}
    case "$type" in
      camera) path=/mpeg4 ;;
      nvr) path=/mpeg4-1 ;;
      dvs) path=/h264-10 ;;
      *) path= ;;
    esac
    end=$((SECONDS + 20))
    if [[ -n "$path" ]]; then
      until port=$(grep -oE "^devsim video $addr:[0-9]+" "$dir/output.txt" | cut -d: -f2) && [[ -n "$port" ]]; do
        if ((SECONDS > end)); then port=; break; fi
        sleep 0.2
      done
      if [[ -z "$port" ]]; then
        echo "devsim_examples: FAILED: $type on $addr serves no video: $line" >&2
        bad=1
        continue
      fi
      codec=$(timeout 20 ffprobe -v error -rtsp_transport tcp -timeout 10000000 -select_streams v:0 \
        -show_entries stream=codec_name -of csv=p=0 "rtsp://$addr:$port$path" || true)
      if [[ "$codec" != h264 ]]; then
        echo "devsim_examples: FAILED: no video from rtsp://$addr:$port$path ($type): $line" >&2
        bad=1
        continue
      fi
      echo "devsim_examples: $type on $addr serves its video on port $port"
    else
      until grep -qE "^devsim control $addr:[0-9]+" "$dir/output.txt"; do
        if ((SECONDS > end)); then break; fi
        sleep 0.2
      done
      if ! grep -qE "^devsim control $addr:[0-9]+" "$dir/output.txt"; then
        echo "devsim_examples: FAILED: $type on $addr does not listen: $line" >&2
        bad=1
        continue
      fi
      echo "devsim_examples: $type on $addr listens"
    fi
  done < <(grep '^build/bin/devsim ' "$ex")
  if ((bad)); then
    failed=1
    echo "---- what the example's devices printed" >&2
    cat "$dir/output.txt" >&2
  fi
  kill -TERM -- "-$pgid" 2>/dev/null || true
  wait "$pgid" 2>/dev/null || true
done
exit $failed
