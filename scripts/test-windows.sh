#!/bin/sh
# Builds both Windows targets with MinGW-w64: the 32-bit release (compiled
# and linked only, since 32-bit programs cannot run on a 64-bit-only
# kernel) and the 64-bit build with its tests, which then run under Wine
# with Wine's own cmd.exe and registry, in a fresh Wine prefix that is
# removed afterwards.
#
# Each test program (build-win64/tests/**/*_tests.exe) runs once, which is
# far quicker under Wine than a start per test; GoogleTest prints every
# failure. `ctest --test-dir build-win64` works too, one Wine start a test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake googletest g++-mingw-w64-i686-posix \
  g++-mingw-w64-x86-64-posix wine64

scripts/build-windows-release.sh
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-win64 -j"$(nproc)"

wine_run="$(pwd)/cmake/wine-run.sh"
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/brovanta-wine.XXXXXX")"
WINEDEBUG=-all
# No Mono or Gecko installer for a prefix that runs console programs only.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
cleanup() {
  for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver wineserver64 wineserver; do
    if command -v "$server" >/dev/null 2>&1; then
      "$server" -k 2>/dev/null || true
      break
    fi
  done
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$wine_run" wineboot -i >/dev/null 2>&1

failed=""
for program in $(find build-win64/tests -name '*_tests.exe' | sort); do
  echo "=== $program under Wine"
  if ! (cd "$(dirname "$program")" && "$wine_run" "./$(basename "$program")" --gtest_brief=1); then
    failed="$failed $program"
  fi
done
if [ -n "$failed" ]; then
  echo "Windows tests failed:$failed"
  exit 1
fi
echo "Windows tests passed."
