#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes what a user downloads, all in release/: the Debian package
# brovanta_VERSION_amd64.deb, the Windows zip brovanta-VERSION-windows.zip
# (the 32-bit brovanta.exe, the 64-bit brovanta-x64.exe, the README, the guide, the
# change history, the manual page, the licence and the notices of the works linked into the
# programs, as texts with Windows line ends) and SHA256SUMS of both.
# VERSION is the one of project() in CMakeLists.txt. Installs what it
# needs on a Debian machine; the Linux build is build-deb, the Windows
# builds are those of scripts/build-windows-release.sh.
#
#   release.sh       the package, the zip and SHA256SUMS
#   release.sh deb   the package and SHA256SUMS alone, without MinGW
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") windows=yes ;;
  deb) windows="" ;;
  *)
    echo "usage: release.sh [deb]" >&2
    exit 2
    ;;
esac
# The files and directories of both archives are 0644 and 0755, whatever
# the caller's umask.
umask 022
scripts/install-packages.sh build-essential cmake zlib1g-dev dpkg-dev file
[ -z "$windows" ] || scripts/install-packages.sh groff-base zip
out="$PWD/release"
build="build-deb"

# Slim Debian images keep groff's macros out of every installation (a
# path-exclude of /usr/share/groff in /etc/dpkg/dpkg.cfg.d/), and groff
# cannot render a manual page without them: groff-base is installed again
# with its macros then. Only the zip holds a rendered page.
if [ -n "$windows" ] && ! groff -man -Tascii </dev/null >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --reinstall -o DPkg::Options::=--path-include='/usr/share/groff/*' \
    groff-base
fi

# The changelog's date and the zip's file times are the last commit's, so
# that the same sources give the same artifacts.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

rm -rf "$out"
mkdir -p "$out"

# The Debian package, built with Debian's hardening flags.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBROVANTA_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
set -- "$build"/brovanta_*_amd64.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "release.sh: cpack made no brovanta_*_amd64.deb in $build" >&2
  exit 1
fi
cp "$1" "$out/"
deb=$(basename "$1")
version=$(dpkg-deb -f "$1" Version)

if [ -z "$windows" ]; then
  (cd "$out" && sha256sum "$deb" >SHA256SUMS)
  echo "Release $version in $out (the Debian package alone):"
  ls -l "$out"
  exit 0
fi

# The Windows zip.
scripts/build-windows-release.sh
stage=$(mktemp -d "${TMPDIR:-/tmp}/brovanta-zip.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp build-win32/brovanta.exe build-win32/brovanta-x64.exe "$stage/"
sed 's/$/\r/' README.md >"$stage/README.txt"
sed 's/$/\r/' docs/guide.md >"$stage/guide.txt"
sed 's/$/\r/' docs/changes.md >"$stage/changes.txt"
# The programs contain zlib and winpthreads, whose licences ask for their
# notices in every copy.
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed 's/$/\r/' THIRD-PARTY-NOTICES >"$stage/THIRD-PARTY-NOTICES.txt"
groff -man -Tascii -P-cbou -ww "$build/brovanta.1" >"$stage/manual"
sed 's/$/\r/' "$stage/manual" >"$stage/brovanta-manual.txt"
rm "$stage/manual"
zip=brovanta-$version-windows.zip
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
(cd "$stage" && TZ=UTC zip -q -X "$out/$zip" brovanta.exe brovanta-x64.exe README.txt \
  guide.txt changes.txt brovanta-manual.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)

(cd "$out" && sha256sum "$deb" "$zip" >SHA256SUMS)
echo "Release $version in $out:"
ls -l "$out"
