#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the release (scripts/release.sh) and tries each artifact as a user
# gets it:
# - the Debian package: lintian finds no error in it; the runtime it
#   depends on is installed on this machine; it is unpacked with dpkg-deb
#   into a directory of its own, never installed, so the machine's own
#   brovanta package (if any) is neither used nor touched: the unpacked
#   usr/bin/brovanta converts the bundled examples with the real
#   Ghostscript and ImageMagick, and man, given the unpacked manual
#   directory alone, finds and shows its manual page;
# - the Windows zip: unpacked, brovanta-x64.exe runs under Wine, in a fresh
#   prefix, and converts the bundled PostScript examples with the tests'
#   fake converter as Ghostscript. The 32-bit brovanta.exe cannot run on a
#   64-bit-only kernel; it is checked to be a 32-bit console program.
# - SHA256SUMS holds both, and their sums are right;
# - `release.sh deb` makes the package and SHA256SUMS alone, building
#   nothing for Windows.
# Each failed check prints a FAILED line, after the output that tells why;
# the run goes on and fails at the end.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh lintian man-db ghostscript imagemagick file unzip wine64 cmake \
  googletest g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev

failures=""
fail() {
  echo "FAILED: $*"
  failures="$failures
$*"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/brovanta-release.XXXXXX")

WINEPREFIX="$work/wine"
WINEDEBUG=-all
# No Mono or Gecko installer for a prefix that runs console programs only.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
cleanup() {
  status=$?
  if [ -d "$WINEPREFIX" ]; then
    for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver wineserver64 wineserver; do
      if command -v "$server" >/dev/null 2>&1; then
        "$server" -k 2>/dev/null || true
        break
      fi
    done
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== release.sh deb: the package alone, without the Windows builds"
if sh scripts/release.sh deb >"$work/release-deb.log" 2>&1; then
  listing=$(cd release && LC_ALL=C find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  case "$listing" in
    "SHA256SUMS brovanta_"*"_amd64.deb ") ;;
    *) fail "release.sh deb left $listing in release/ instead of the package and SHA256SUMS" ;;
  esac
  (cd release && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS of release.sh deb is wrong"
  if grep -q -e build-win32 -e mingw "$work/release-deb.log"; then
    cat "$work/release-deb.log"
    fail "release.sh deb built for Windows"
  fi
else
  cat "$work/release-deb.log"
  fail "release.sh deb failed"
fi
sh scripts/release.sh nonsense >/dev/null 2>&1 && fail "release.sh takes an unknown argument"

sh scripts/release.sh
set -- release/brovanta_*_amd64.deb
deb=$1
version=$(dpkg-deb -f "$deb" Version)
zip=release/brovanta-$version-windows.zip

echo "== The release folder"
listing=$(cd release && LC_ALL=C find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "SHA256SUMS $(basename "$zip") $(basename "$deb") " ] ||
  fail "release/ holds $listing instead of the package, the zip and SHA256SUMS"
[ "$(awk '{print $2}' release/SHA256SUMS | LC_ALL=C sort | tr '\n' ' ')" = \
  "$(basename "$zip") $(basename "$deb") " ] || fail "SHA256SUMS does not list the package and the zip"
(cd release && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the artifacts"

echo "== lintian $deb"
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
if [ $lintian_status -ne 0 ] || grep -q '^E:' "$work/lintian.log"; then
  fail "lintian reports errors in the package (status $lintian_status)"
fi

echo "== The package's relations"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*libstdc++6*) ;;
  *) fail "Depends lacks the C or C++ runtime: '$depends'" ;;
esac
[ "$(dpkg-deb -f "$deb" Recommends)" = "ghostscript, imagemagick" ] ||
  fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not the two converters"
# The unpacked program below runs as an installed one would only where
# what it depends on is installed: each relation is tested against this
# machine's packages, without installing anything (dpkg-checkbuilddeps
# reads the relations given, not its stub control file).
printf 'Source: brovanta\n\nPackage: brovanta\nArchitecture: any\n' >"$work/control"
dpkg-checkbuilddeps -d "$depends" -c '' "$work/control" ||
  fail "what the package depends on is not installed here: '$depends'"

echo "== $deb unpacked into a directory of its own"
# dpkg-deb -x writes every file of the package, whatever path-exclude the
# machine's dpkg settings hold, and installs nothing: no package database,
# no maintainer script, no file outside the directory.
root="$work/root"
dpkg-deb -x "$deb" "$root"
for path in $(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./\(.*[^/]\)$|/\1|p'); do
  [ -f "$root$path" ] || fail "$path of the package is not unpacked"
done
for path in /usr/bin/brovanta /usr/share/man/man1/brovanta.1.gz \
  /usr/share/doc/brovanta/copyright /usr/share/doc/brovanta/guide.md \
  /usr/share/doc/brovanta/changes.md; do
  [ -f "$root$path" ] || fail "the package holds no $path"
done
[ -x "$root/usr/bin/brovanta" ] || fail "usr/bin/brovanta is not an executable"
"$root/usr/bin/brovanta" -about | grep -q "^Brovanta, version $version," ||
  fail "usr/bin/brovanta -about does not name the package's version $version"

echo "== man brovanta, from the unpacked manual directory alone"
# MANPATH replaces man's search path, so an installed package's page
# cannot answer for the unpacked one.
MANPATH="$root/usr/share/man" man -w brovanta 2>/dev/null |
  grep -qx "$root/usr/share/man/man1/brovanta.1.gz" ||
  fail "man does not find usr/share/man/man1/brovanta.1.gz in the unpacked package"
MANPATH="$root/usr/share/man" LC_ALL=C MANPAGER=cat MANWIDTH=80 man brovanta 2>&1 |
  grep -q '^ *brovanta - convert image' || fail "man brovanta does not show the manual page"

echo "== The unpacked usr/bin/brovanta on the bundled examples, with Ghostscript and ImageMagick"
# As scripts/demo.sh runs them; the outputs tell whether it worked.
mkdir -p "$work/linux"
cp -R examples "$work/linux/"
program="$root/usr/bin/brovanta"
(
  cd "$work/linux"
  "$program" -s 'examples/*.ps' 'out/*.png' || true
  "$program" 'examples/*.pdf' 'out/*.png' || true
  "$program" 'examples/*.eps' 'out/*.pdf' || true
  "$program" -s 'examples/*.ppm' 'out/*.png' -resize 400% || true
) >"$work/linux.log" 2>&1
# The 12-page and the one-page PostScript, the three-page PDF, the EPS and
# the PPM image of examples/raster/: each output and its type.
expected="out/brochure01.png image/png
out/brochure02.png image/png
out/brochure03.png image/png
out/brochure04.png image/png
out/brochure05.png image/png
out/brochure06.png image/png
out/brochure07.png image/png
out/brochure08.png image/png
out/brochure09.png image/png
out/brochure10.png image/png
out/brochure11.png image/png
out/brochure12.png image/png
out/leaflet1.png image/png
out/leaflet2.png image/png
out/leaflet3.png image/png
out/letter.png image/png
out/logo.pdf application/pdf
out/raster/pattern.png image/png"
# The record the program keeps of what it wrote is none of the outputs.
found=$(cd "$work/linux" && find out -type f ! -name .brovanta-record | LC_ALL=C sort | while read -r file; do
  echo "$file $(file -b --mime-type "$file")"
done)
if [ "$found" != "$expected" ]; then
  cat "$work/linux.log"
  printf 'Expected:\n%s\nFound:\n%s\n' "$expected" "$found"
  fail "the unpacked program did not convert the examples into the expected files"
fi

echo "== The Windows zip, unpacked"
unzip -q "$zip" -d "$work/zip"
listing=$(cd "$work/zip" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt brovanta-manual.txt \
brovanta-x64.exe brovanta.exe changes.txt guide.txt " ] ||
  fail "the zip holds $listing instead of the two programs and the six texts"
file -b "$work/zip/brovanta.exe" | grep -q '^PE32 executable (console) Intel 80386' ||
  fail "brovanta.exe is not a 32-bit Windows console program: $(file -b "$work/zip/brovanta.exe")"
file -b "$work/zip/brovanta-x64.exe" | grep -q '^PE32+ executable (console) x86-64' ||
  fail "brovanta-x64.exe is not a 64-bit Windows console program"
cr=$(printf '\r')
for text in README.txt guide.txt changes.txt brovanta-manual.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  if [ ! -s "$work/zip/$text" ] || grep -q -e "[^$cr]\$" -e '^$' "$work/zip/$text"; then
    fail "$text is empty or has lines without Windows line ends"
  fi
done
grep -q "^SYNOPSIS$cr\$" "$work/zip/brovanta-manual.txt" ||
  fail "brovanta-manual.txt is not the rendered manual page"
grep -q "Apache License" "$work/zip/LICENSE.txt" || fail "LICENSE.txt is not the Apache License"
grep -q "Jean-loup Gailly and Mark Adler" "$work/zip/THIRD-PARTY-NOTICES.txt" ||
  fail "THIRD-PARTY-NOTICES.txt lacks zlib's notice"

echo "== brovanta-x64.exe from the zip under Wine"
# The tests' fake converter, as Ghostscript along PATH.
if ! { cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build-win64 -j"$(nproc)" --target fakeconv
} >"$work/fakeconv.log" 2>&1; then
  cat "$work/fakeconv.log"
  echo "test-release.sh: building the fake converter failed"
  exit 1
fi
mkdir -p "$work/bin" "$work/windows"
cp build-win64/tests/fakeconv.exe "$work/bin/gswin32c.exe"
cp examples/*.ps "$work/windows/"
wine_run="$PWD/cmake/wine-run.sh"
"$wine_run" wineboot -i >/dev/null 2>&1
exe="$work/zip/brovanta-x64.exe"
"$wine_run" "$exe" -about >"$work/about.log" 2>&1 || true
grep -q "^Brovanta, version $version," "$work/about.log" || {
  cat "$work/about.log"
  fail "brovanta-x64.exe -about does not print the program's name and version $version"
}
(cd "$work/windows" && WINEPATH="c:\\windows\\system32;z:$work/bin" FAKECONV_LOG=fakeconv.log \
  "$wine_run" "$exe" '*.ps' 'out\*.png' >"$work/windows.log" 2>&1) || true
found=$(cd "$work/windows/out" 2>/dev/null && find . -type f ! -name .brovanta-record | sed 's|^\./||' | LC_ALL=C sort |
  tr '\n' ' ')
if [ "$found" != "brochure01.png brochure02.png brochure03.png brochure04.png brochure05.png \
brochure06.png brochure07.png brochure08.png brochure09.png brochure10.png brochure11.png \
brochure12.png letter.png " ]; then
  cat "$work/windows.log"
  fail "brovanta-x64.exe under Wine did not convert the PostScript examples page by page: $found"
fi

if [ -n "$failures" ]; then
  echo "Release checks failed:$failures"
  exit 1
fi
echo "Release checks passed: $(basename "$deb") and $(basename "$zip")."
