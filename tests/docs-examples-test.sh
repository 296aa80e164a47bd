#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs every example of README.md and docs/guide.md as a user who copies
# it would: each ```sh block (indented ones too), whole, as one `sh -eu`
# script in a fresh directory that holds the sample inputs the README
# names (pdfs/, docs/ with docs/2024/jan/, figures/, photos/, and the
# bundled examples/), with the built program first on PATH and the real
# Ghostscript and ImageMagick. Each must end with status 0, or with N when
# the line above its fence reads "<!-- exits N -->". A block whose line
# above reads "<!-- not run: REASON -->" is skipped on purpose and named.
# Arguments: the built brovanta, the source directory.
# Exits 77 (skipped) when gs, convert or jq is missing.
set -u
brovanta=$1
source=$2
for tool in gs convert jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing"; exit 77; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/brovanta-examples.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/blocks" "$root/home"
cp "$brovanta" "$root/bin/brovanta"
examples="$source/examples"

# The inputs every example finds beside it.
seed() {
  mkdir -p "$1/pdfs" "$1/docs/2024/jan" "$1/figures" "$1/photos"
  cp "$examples/leaflet.pdf" "$1/pdfs/"
  cp "$examples/letter.ps" "$examples/brochure.ps" "$1/docs/"
  cp "$examples/letter.ps" "$1/docs/2024/jan/notes.ps"
  cp "$examples/logo.eps" "$1/figures/"
  convert "$examples/raster/pattern.ppm" "$1/photos/pattern.jpg"
  cp -R "$examples" "$1/examples"
}

# Splits the documents into blocks/N.sh, each with blocks/N.where (file
# and line) and blocks/N.status (the status it must end with, or "skip:
# REASON").
blocks=0
for document in README.md docs/guide.md; do
  awk -v document="$document" -v dir="$root/blocks" -v first="$blocks" '
    function trimmed(text) { sub(/^[ \t]+/, "", text); return text }
    inside && trimmed($0) == "```" { inside = 0; close(script); next }
    inside { line = $0; sub("^" indent, "", line); print line > script; next }
    trimmed($0) ~ /^```sh$/ {
      inside = 1
      indent = $0; sub(/```sh$/, "", indent)
      n = first + (++count)
      script = dir "/" n ".sh"
      printf "" > script
      print document ":" NR > (dir "/" n ".where"); close(dir "/" n ".where")
      status = "0"
      if (previous ~ /^<!-- not run: .* -->$/) {
        status = previous; sub(/^<!-- not run: /, "skip: ", status); sub(/ -->$/, "", status)
      } else if (previous ~ /^<!-- exits [0-9]+ -->$/) {
        status = previous; gsub(/[^0-9]/, "", status)
      }
      print status > (dir "/" n ".status"); close(dir "/" n ".status")
      next
    }
    trimmed($0) != "" { previous = trimmed($0) }
  ' "$source/$document"
  blocks=$(ls "$root/blocks" | grep -c '\.sh$')
done

problems=""
ran=0
skipped=0
n=0
while [ "$n" -lt "$blocks" ]; do
  n=$((n + 1))
  script="$root/blocks/$n.sh"
  where=$(cat "$root/blocks/$n.where")
  expected=$(cat "$root/blocks/$n.status")
  case $expected in
    skip:*)
      echo "skipped on purpose: $where (${expected#skip: })"
      skipped=$((skipped + 1))
      continue
      ;;
  esac
  work="$root/run-$n"
  mkdir -p "$work"
  seed "$work"
  (cd "$work" && env -i PATH="$root/bin:/usr/local/bin:/usr/bin:/bin" HOME="$root/home" \
     TMPDIR="${TMPDIR:-/tmp}" sh -eu "$script") > "$root/out-$n" 2>&1
  status=$?
  ran=$((ran + 1))
  if [ "$status" -ne "$expected" ]; then
    problems="$problems
== $where ended with $status, not $expected:
$(cat "$script")
-- what it printed:
$(tail -n 30 "$root/out-$n")"
  fi
done

echo "$ran examples run, $skipped skipped on purpose"
[ "$ran" -gt 0 ] || problems="$problems
no example was found"
if [ -n "$problems" ]; then
  echo "Examples that do not work as written:$problems"
  exit 1
fi
