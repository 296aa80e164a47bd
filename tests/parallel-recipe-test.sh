#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs the recipe of docs/guide.md's "More than one machine" as it stands, on
# this machine alone, over a small tree, with the fake converter as
# Ghostscript. Arguments: the built brovanta, the fake converter, the guide.
# Exits 77 (skipped) when GNU parallel or jq is missing.
set -u
brovanta=$1
fakeconv=$2
readme=$3
for tool in parallel jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (scripts/install-packages.sh $tool)"; exit 77; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/brovanta-recipe.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/home"
cp "$brovanta" "$root/bin/brovanta"
cp "$fakeconv" "$root/bin/gs"
page='%!PS-Adobe-3.0
%%Pages: 1
'
tree="$root/scans"
for file in top.ps d1/a.ps d1/sub/b.ps "d 2/c.ps" d3/bad.ps d3/good.ps; do
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s' "$page" > "$tree/$file"
done
mkdir -p "$tree/d4"

# The block after the heading, with this test's tree, output, reports and
# machine.
awk '/^## More than one machine/ { section = 1 }
     section && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$readme" |
  sed -e "s|^tree=.*|tree='$tree'|" -e "s|^out=.*|out='$root/png'|" \
      -e "s|^reports=.*|reports='$root/reports'|" -e "s|^machines=.*|machines=:|" > "$root/recipe.sh"
grep -q 'parallel' "$root/recipe.sh" || { echo "no recipe found in $readme"; exit 1; }

problems=""
fail() { problems="$problems
$1"; }

# Runs the recipe; $1: the inputs the converter fails on (empty: none).
run_recipe() {
  (cd "$root" && env -i PATH="$root/bin:/usr/bin:/bin" HOME="$root/home" \
     FAKECONV_FAIL_ON="${1:-nothing-fails}" FAKECONV_EXIT=4 sh recipe.sh) > "$root/stdout" 2>&1
}

run_recipe bad.ps
status=$?
[ "$status" -eq 1 ] || fail "the first run ended with $status, not 1"
for made in top.png d1/a.png d1/sub/b.png "d 2/c.png" d3/good.png; do
  [ -s "$root/png/$made" ] || fail "png/$made was not made"
done
[ ! -e "$root/png/d3/bad.png" ] || fail "png/d3/bad.png is there"
[ "$(grep -c '' "$root/reports/all.jsonl")" -eq 6 ] || fail "all.jsonl does not hold 6 lines"
[ "$(jq -r .outcome "$root/reports/all.jsonl" | sort | uniq -c | tr -s ' ' | tr '\n' ';')" = \
  " 1 failed; 5 finished;" ] || fail "the outcomes are not 5 finished and 1 failed"
grep -qx "$tree/d3/bad.ps" "$root/stdout" || fail "the failed input is not listed"

# Mended, the rerun converts what failed and skips the rest.
run_recipe ""
status=$?
[ "$status" -eq 0 ] || fail "the rerun ended with $status, not 0"
[ "$(jq -r 'select(.outcome=="finished").input' "$root/reports/all.jsonl")" = "$tree/d3/bad.ps" ] ||
  fail "the rerun did not convert d3/bad.ps alone"
[ "$(jq -r 'select(.outcome=="skipped").input' "$root/reports/all.jsonl" | grep -c '')" -eq 5 ] ||
  fail "the rerun did not skip the five converted files"

if [ -n "$problems" ]; then
  echo "The recipe of $readme failed:$problems"
  echo "--- recipe.sh"; cat "$root/recipe.sh"
  echo "--- its output"; cat "$root/stdout"
  exit 1
fi
echo "The recipe converted the tree and reported its failure."
