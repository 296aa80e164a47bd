#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite. Any report of either, in a test
# or in a program a test starts, fails the run: the executables write their
# reports under build-asan/sanitizer-reports (see cmake/sanitizer-options.cpp),
# and the run fails when that directory is not empty at the end.
# SANITIZER_CXX picks the compiler (default clang++-14; g++ works too).
set -eu
cd "$(dirname "$0")/.."
compiler="${SANITIZER_CXX:-clang++-14}"
packages="build-essential cmake zlib1g-dev googletest parallel jq"
case "$compiler" in
  clang++-14) packages="$packages clang-14 libclang-rt-14-dev llvm-14" ;;
esac
# shellcheck disable=SC2086
scripts/install-packages.sh $packages

build=build-asan
reports="$PWD/$build/sanitizer-reports"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBROVANTA_SANITIZE=ON -DBROVANTA_SANITIZER_REPORTS="$reports"
cmake --build "$build" -j"$(nproc)"

rm -rf "$reports"
mkdir -p "$reports"
# For the processes that inherit the environment; the same settings are
# built in for those that do not.
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:exitcode=86:log_path=$reports/report"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$reports/report"
export ASAN_OPTIONS UBSAN_OPTIONS
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=$?

if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "==== $report"
    cat "$report"
  done
  echo "Sanitizer reports were written: the run fails."
  exit 1
fi
exit "$status"
