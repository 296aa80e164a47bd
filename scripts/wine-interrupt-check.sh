#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Ctrl-C mid-batch under Wine, which hands SIGINT on to the program as a
# console control event: for -jobs=1 and -jobs=3, the running conversions
# are reported as interrupted, the closing lines and the run's last line
# follow, no partial output is left, and no converter outlives the run (a
# surviving one would write its output again when its sleep ends).
# Arguments: the Windows build directory. Needs WINEPREFIX set up.
set -eu
build=$(cd "$1" && pwd)
wine_run="$(cd "$(dirname "$0")/.." && pwd)/cmake/wine-run.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/brovanta-wine-stop.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cp "$build/tests/fakeconv.exe" "$work/bin/gswin32c.exe"
status=0
round=0
for jobs in ${WINE_STOP_JOBS:-1 3}; do
  round=$((round + 1))
  run="$work/round$round"
  mkdir -p "$run/in"
  for name in a b c d e f; do
    printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n' >"$run/in/$name.ps"
  done
  running=$jobs
  (cd "$run" && WINEPATH="c:\\windows\\system32;z:$work/bin" FAKECONV_SLEEP_MS=8000 \
    FAKECONV_PARTIAL=1 FAKECONV_PIDS=pids.txt \
    exec "$wine_run" "$build/brovanta.exe" "-jobs=$jobs" 'in\*.ps' 'out\*.png' \
    >"$run/stdout.txt" 2>"$run/stderr.txt") &
  program=$!
  waited=0
  while [ "$(cat "$run/pids.txt" 2>/dev/null | wc -l)" -lt "$running" ] && [ $waited -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # Each converter writes its partial output before it sleeps.
  waited=0
  while [ "$(find "$run/out" -type f 2>/dev/null | wc -l)" -lt "$running" ] && [ $waited -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -INT "$program"
  ended=0
  wait "$program" || ended=$?
  # Longer than a converter's sleep: a survivor would have written again.
  sleep 10
  problems=""
  [ "$ended" -eq 1 ] || problems="$problems exit status $ended;"
  [ -z "$(ls -A "$run/out" 2>/dev/null)" ] || problems="$problems outputs left: $(ls "$run/out");"
  [ "$(grep -c 'has been interrupted' "$run/stdout.txt")" -eq "$running" ] ||
    problems="$problems not $running interrupted conversions;"
  grep -q 'have been processed, but' "$run/stdout.txt" || problems="$problems no closing line;"
  grep -q '^Error: The run was interrupted' "$run/stdout.txt" || problems="$problems no last line;"
  if [ -n "$problems" ]; then
    echo "Ctrl-C under Wine, -jobs=$jobs:$problems"
    cat "$run/stdout.txt"
    status=1
  else
    echo "Ctrl-C under Wine, -jobs=$jobs: passed."
  fi
done
exit $status
