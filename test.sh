#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once in the sanitizer build. Exits non-zero on any failure.
#
# Each test runs once. A test that fails is run once more on its own, so that
# the report shows whether it fails every time; a test that passes only on
# that second try is named at the end (it hides a race or a dependence on the
# machine's load) and must be looked into.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
jobs=${QJ_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

retried=()
failed_twice=()
skipped=()
run_suite() {
  local dir=$1
  rm -rf "$dir/test-results"
  if (cd "$dir" && ctest --output-on-failure -j "$jobs"); then
    return 0
  fi
  local failed="$dir/Testing/Temporary/LastTestsFailed.log"
  [[ -s "$failed" ]] || return 1
  local names
  names=$(cut -d: -f2- "$failed" | tr '\n' ' ')
  echo "test.sh: running the failed tests of $(basename "$dir") once more: $names"
  local again=0
  (cd "$dir" && ctest --output-on-failure --rerun-failed) || again=1
  # Those that failed once and not again passed only on their second try,
  # whether or not others failed twice.
  local twice=" "
  ((again)) && [[ -s "$failed" ]] && twice=" $(cut -d: -f2- "$failed" | tr '\n' ' ')"
  for n in $names; do
    if [[ "$twice" == *" $n "* ]]; then
      failed_twice+=("$(basename "$dir")/$n")
    else
      retried+=("$(basename "$dir")/$n")
    fi
  done
  return "$again"
}

# The tests a program skipped (a full disk needs the right to mount, for
# example), from the result files each test program writes.
note_skipped() {
  local dir=$1 f
  for f in "$dir"/test-results/*.xml; do
    [[ -e "$f" ]] || continue
    while IFS= read -r t; do skipped+=("$(basename "$dir")/$t"); done < <(
      python3 - "$f" <<'PY'
import sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).iter("testcase"):
    if case.get("result") == "skipped" or case.find("skipped") is not None:
        print(f'{case.get("classname")}.{case.get("name")}')
PY
    )
  done
}

# No test may write into the build's own program folder (build/bin/Config,
# which ./run.sh uses as the operator's): each keeps a folder of its own. A
# folder that was there before the run (the operator's) is left alone.
check_program_folder() {
  local dir=$1 before=$2
  [[ "$before" == 0 && -e "$dir/bin/Config" ]] || return 0
  echo "test.sh: a test wrote into $dir/bin/Config:" $(ls -A "$dir/bin/Config") >&2
  return 1
}

status=0
"$top/scripts/build.sh" normal
had_config=0; [[ -e "$top/build/bin/Config" ]] && had_config=1
run_suite "$top/build" || status=1
check_program_folder "$top/build" "$had_config" || status=1
note_skipped "$top/build"

if ((status == 0)); then
  "$top/scripts/build.sh" asan
  had_config=0; [[ -e "$top/build-asan/bin/Config" ]] && had_config=1
  run_suite "$top/build-asan" || status=1
  check_program_folder "$top/build-asan" "$had_config" || status=1
  note_skipped "$top/build-asan"
fi

if ((${#failed_twice[@]})); then
  echo "test.sh: tests that failed on both tries: ${failed_twice[*]}"
fi
if ((${#retried[@]})); then
  echo "test.sh: tests that passed only on their second try: ${retried[*]}"
else
  echo "test.sh: no test needed a second try"
fi
if ((${#skipped[@]})); then
  echo "test.sh: tests that skipped: ${skipped[*]}"
else
  echo "test.sh: no test skipped"
fi
exit "$status"
