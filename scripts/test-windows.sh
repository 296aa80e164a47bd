#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the Windows targets with MinGW-w64: the 32-bit and 64-bit
# releases (compiled and linked only; 32-bit programs cannot run on a
# 64-bit-only kernel) and the 64-bit build with its tests, which then run
# under Wine with Wine's own cmd.exe and registry, in a fresh Wine prefix
# that is removed afterwards.
#
# Each test program (build-win64/tests/**/*_tests.exe) runs once, which is
# far quicker under Wine than a start per test; GoogleTest prints every
# failure. `ctest --test-dir build-win64` works too, one Wine start a test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake googletest g++-mingw-w64-i686-posix libz-mingw-w64-dev \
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
  rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$wine_run" wineboot -i >/dev/null 2>&1

# Runs one test program under Wine; extra arguments go to GoogleTest. The
# output is kept in $log as well as shown.
log="$WINEPREFIX.log"
run_tests() {
  program=$1
  shift
  (cd "$(dirname "$program")" && "$wine_run" "./$(basename "$program")" --gtest_brief=1 "$@") \
    >"$log" 2>&1
  status=$?
  cat "$log"
  return $status
}

# Wine now and then fails to start a process on a loaded machine; the tests
# that failed are run once more, on their own, and only a second failure
# counts. Both runs are shown.
failed=""
for program in $(find build-win64/tests -name '*_tests.exe' | sort); do
  echo "=== $program under Wine"
  run_tests "$program" && continue
  again=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' "$log" | sort -u |
    tr '\n' ':')
  if [ -n "$again" ]; then
    echo "=== $program under Wine: running the failed tests again: $again"
    run_tests "$program" --gtest_filter="$again" && continue
  fi
  failed="$failed $program"
done
# A stop request mid-batch, sent the way a console sends Ctrl-C.
sh scripts/wine-interrupt-check.sh build-win64 || failed="$failed wine-interrupt-check"
if [ -n "$failed" ]; then
  echo "Windows tests failed:$failed"
  exit 1
fi
echo "Windows tests passed."
