#!/usr/bin/env bash
# Sets the client's interface language as its installer would: the value
# "Language" of the product key in the program folder's Config/Registry.ini
# (other keys and values of the file are kept).
#   scripts/set-language.sh English|"Simplified Chinese"|Chinese
# The program folder is IPCCLIENT_APP_DIR when set, else build/bin.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  English) lang=English ;;
  Chinese | "Simplified Chinese") lang="Simplified Chinese" ;;
  *) echo "usage: $0 English|Chinese" >&2; exit 2 ;;
esac
app=${IPCCLIENT_APP_DIR:-$top/build/bin}
mkdir -p -m 700 "$app/Config"
python3 - "$app/Config/Registry.ini" "$lang" <<'PY'
import os, sys, tempfile
path, lang = sys.argv[1], sys.argv[2]
key = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QJ"
try:
    lines = open(path, encoding="latin-1").read().splitlines()
except FileNotFoundError:
    lines = ["; Settings store of the client: keys and their text values."]
out, in_key, done = [], False, False
for line in lines:
    if line.startswith("[") and line.endswith("]"):
        if in_key and not done:
            out.append('"Language"="%s"' % lang)
            done = True
        in_key = line[1:-1].lower() == key.lower()
    elif in_key and line.lower().startswith('"language"='):
        if not done:
            out.append('"Language"="%s"' % lang)
            done = True
        continue
    out.append(line)
if not done:
    if not in_key:
        out.append("[%s]" % key)
    out.append('"Language"="%s"' % lang)
fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".Registry.ini.")
with os.fdopen(fd, "w", encoding="latin-1") as f:
    f.write("\n".join(out) + "\n")
os.chmod(tmp, 0o600)
os.replace(tmp, path)
PY
echo "language: $lang ($app/Config/Registry.ini)"
