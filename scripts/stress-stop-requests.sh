#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Stop requests at random moments over a batch with random converter
# delays, at -jobs 1 to 8, in turn writing new outputs, replacing them
# all (-overwrite) and replacing the outdated ones (-update). After each
# run: no converter of it is still running, no output is half-written,
# no file that was there before has been removed unless the record of its
# directory (.brovanta-record) showed it as an output the program wrote,
# and every output that was there before is either as it was or replaced
# whole. Links planted at the record's names, leading outside the output
# tree, must leave the file they lead to as it was.
#
# In turn, some runs also find links planted at the program's own names:
# at the record's (.brovanta-record, .brovanta-record-next; symbolic and
# hard links) and at a temporary directory's name of a run long gone, all
# leading to files of a directory outside the output tree; and in some a
# temporary directory of the run itself is swapped for a link to that
# directory while its converter runs. Every file of that directory must be
# as it was after the run (a converter writing through a swapped link may
# add files there; the program may neither change, move nor remove one).
#
#   sh scripts/stress-stop-requests.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds the built program and the tests' fake converter
# (default: build); RUNS defaults to 300. Prints one line of figures and
# exits 1 when any run broke a rule.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-300}
program="$(cd "$build" 2>/dev/null && pwd)/brovanta"
fake="$(cd "$build" 2>/dev/null && pwd)/tests/fakeconv"
[ -x "$program" ] && [ -x "$fake" ] || { echo "Build $build first (brovanta and tests/fakeconv)."; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/brovanta-stress.XXXXXX")
trap 'rm -rf "$root"' EXIT
marker="Brovanta made the directory .brovanta-partial-999999999-0 for a conversion in progress; it removes it with what it holds."
mkdir -p "$root/bin" "$root/in/sub"
cp "$fake" "$root/bin/convert"
i=1
while [ $i -le 24 ]; do
  echo x > "$root/in/f$i.jpg"
  echo x > "$root/in/sub/g$i.jpg"
  i=$((i + 1))
done

# Each run: a fresh output tree holding a file of the user's and an
# output finished by an earlier run, both to be kept as they are; in the
# runs that replace outputs, every output exists already, older than its
# input.
violations=0
stopped=0
planted=0
swapped=0
run=1
while [ $run -le "$runs" ]; do
  rm -rf "$root/out" "$root/secret" "$root/moved"
  mkdir -p "$root/out/sub" "$root/secret" "$root/moved"
  # Outside the output tree: a page named like an output of no input, a
  # marker that would pass for the program's, and plain files.
  echo "private" > "$root/secret/diary.txt"
  echo "not an output" > "$root/secret/f99.png"
  echo "$marker" > "$root/secret/brovanta-partial-marker"
  # Records that the program would take for its own, were they in place.
  printf 'brovanta-record\t1\n' > "$root/secret/record.txt"
  printf 'brovanta-record\t1\n' > "$root/secret/hard.txt"
  printf 'brovanta-record\t1\n' > "$root/secret/hard-next.txt"
  echo "the user's own" > "$root/out/notes.png"
  echo "outside" > "$root/outside"
  case $((run % 3)) in
    0) mode=-skip ;;
    1) mode=-overwrite ;;
    *) mode=-update ;;
  esac
  if [ "$mode" = -skip ]; then
    echo "finished before" > "$root/out/f7.png"
  else
    i=1
    while [ $i -le 24 ]; do
      echo "finished before" > "$root/out/f$i.png"
      echo "finished before" > "$root/out/sub/g$i.png"
      i=$((i + 1))
    done
    touch -d 2000-01-01 "$root"/out/*.png "$root"/out/sub/*.png
    echo "the user's own" > "$root/out/notes.png"
  fi
  # Links at the program's own names, of one kind or another in every run.
  case $((run % 4)) in
    0)
      ln -s "$root/secret/diary.txt" "$root/out/.brovanta-record-next"
      ln "$root/secret/hard-next.txt" "$root/out/sub/.brovanta-record-next"
      ln -s "$root/secret" "$root/out/.brovanta-partial-999999999-0"
      planted=$((planted + 1)) ;;
    2)
      ln -s "$root/secret/record.txt" "$root/out/.brovanta-record"
      ln "$root/secret/hard.txt" "$root/out/sub/.brovanta-record"
      ln -s "$root/secret" "$root/out/sub/.brovanta-partial-999999999-0"
      planted=$((planted + 1)) ;;
    *)
      ln -s "$root/outside" "$root/out/.brovanta-record-next"
      ln -s "$root/outside" "$root/out/sub/.brovanta-record"
      planted=$((planted + 1)) ;;
  esac
  (cd "$root/secret" && find . -type f -exec sha256sum {} + | sort -k 2) >"$root/secret-before"
  # What was there before, and what the records said of it.
  (cd "$root/out" && find . -type f ! -name '.brovanta-record*' | sort) >"$root/before"
  cat "$root"/out/.brovanta-record "$root"/out/sub/.brovanta-record >"$root/records" 2>/dev/null || true
  jobs=$(( $(od -An -N1 -tu1 /dev/urandom) % 8 + 1 ))
  delay=$(awk -v seed="$(od -An -N2 -tu2 /dev/urandom)" 'BEGIN { srand(seed); printf "%.3f", rand() * 1.2 }')
  signal=$(awk -v seed="$(od -An -N2 -tu2 /dev/urandom)" 'BEGIN { srand(seed); split("TERM INT HUP", s, " "); print s[int(rand() * 3) + 1] }')
  (
    cd "$root"
    PATH="$root/bin:$PATH" FAKECONV_LOG="$root/log" FAKECONV_PARTIAL=1 FAKECONV_SLEEP_MS=0-150 \
      exec "$program" -s "$mode" "-jobs=$jobs" "in/*.jpg" "out/*.png" >"$root/output" 2>&1
  ) &
  pid=$!
  # Every other run that replaces outputs: a temporary directory of the run,
  # once its converter runs, swapped for a link to the directory outside.
  swapper=""
  if [ $((run % 3)) -ne 0 ] && [ $((run % 2)) -eq 1 ]; then
    (
      n=0
      while [ $n -lt 200 ] && kill -0 "$pid" 2>/dev/null; do
        for dir in "$root"/out/.brovanta-partial-* "$root"/out/sub/.brovanta-partial-*; do
          case $dir in *-999999999-0) continue ;; esac
          [ -d "$dir" ] && [ ! -L "$dir" ] || continue
          mv "$dir" "$root/moved/$n" 2>/dev/null && ln -s "$root/secret" "$dir" && exit 0
        done
        n=$((n + 1))
        sleep 0.01
      done
      exit 1
    ) &
    swapper=$!
  fi
  sleep "$delay"
  kill "-$signal" "$pid" 2>/dev/null && stopped=$((stopped + 1)) || true
  wait "$pid" || true
  if [ -n "$swapper" ]; then
    wait "$swapper" && swapped=$((swapped + 1)) || true
  fi
  problem=""
  if pgrep -f "$root/bin/convert" >/dev/null 2>&1 || pgrep -x convert -P 1 >/dev/null 2>&1; then
    sleep 0.2
    pgrep -f "$root/bin/convert" >/dev/null 2>&1 && problem="$problem converter-left-running"
  fi
  if grep -rlx partial "$root/out" >/dev/null 2>&1; then problem="$problem partial-output"; fi
  [ "$(cat "$root/out/notes.png" 2>/dev/null)" = "the user's own" ] || problem="$problem user-file"
  [ "$(cat "$root/outside")" = "outside" ] || problem="$problem written-through-link"
  # Nothing outside the output tree changed, moved or went.
  changed=$(cd "$root/secret" && sha256sum -c --quiet "$root/secret-before" 2>/dev/null |
    sed 's/^\.\///; s/: .*//' | tr '\n' ' ') || true
  [ -z "$changed" ] || problem="$problem changed-outside: $changed"
  for file in "$root"/out/*.png "$root"/out/sub/*.png; do
    [ -f "$file" ] || continue
    case $(cat "$file") in
      "private"|"not an output"|"$marker"|brovanta-record*)
        problem="$problem moved-in-$(basename "$file")" ;;
    esac
  done
  [ -e "$root/out/diary.txt" ] || [ -e "$root/out/sub/diary.txt" ] && problem="$problem moved-in-diary"
  # A file that is gone must have been a recorded output.
  (cd "$root/out" && find . -type f ! -name '.brovanta-record*' | sort) >"$root/after"
  for gone in $(comm -23 "$root/before" "$root/after"); do
    grep -q "	$(basename "$gone")	" "$root/records" || problem="$problem removed-unrecorded-$gone"
  done
  if [ "$mode" = -skip ]; then
    [ "$(cat "$root/out/f7.png" 2>/dev/null)" = "finished before" ] || problem="$problem earlier-output"
  else
    # Each output is the old one or a whole new one; a temporary
    # directory of the run may be left only while a converter runs.
    for file in "$root"/out/f*.png "$root"/out/sub/g*.png; do
      [ -e "$file" ] || { problem="$problem lost-$(basename "$file")"; continue; }
      content=$(cat "$file")
      [ "$content" = "finished before" ] && continue
      case $content in
        *partial*|"") problem="$problem damaged-$(basename "$file")" ;;
      esac
    done
  fi
  if [ -n "$problem" ]; then
    violations=$((violations + 1))
    echo "run $run: -jobs=$jobs, SIG$signal after ${delay}s:$problem"
    tail -5 "$root/output"
  fi
  run=$((run + 1))
done
echo "Stop requests: $runs runs at -jobs 1 to 8 (new, -overwrite and -update in turn), $stopped signals sent while the program ran, $planted runs with planted links, $swapped temporary directories swapped for a link, $violations runs broke a rule."
[ "$violations" -eq 0 ]
