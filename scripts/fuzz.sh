#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets with clang 14 in build-fuzz and runs each for
# a bounded time (FUZZ_SECONDS, default 60) from a copy of its seed corpus
# under fuzz/corpus, in a temporary directory. Any crash, sanitizer report
# or failed check fails the run; the input that caused it is kept under
# build-fuzz/artifacts.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh build-essential cmake zlib1g-dev clang-14 libclang-rt-14-dev llvm-14
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBROVANTA_FUZZ=ON -DBROVANTA_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target fuzz-page-count fuzz-arguments

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="$PWD/$build/artifacts"
mkdir -p "$artifacts"
symbolizer="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
if [ -n "$symbolizer" ]; then
  ASAN_SYMBOLIZER_PATH="$symbolizer"
  export ASAN_SYMBOLIZER_PATH
fi
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS UBSAN_OPTIONS

# target, seed corpus, longest input, further libFuzzer options
run() {
  corpus="$work/$2"
  mkdir -p "$corpus"
  cp "fuzz/corpus/$2"/* "$corpus"/
  log="$work/$1.log"
  echo "== $1: $seconds s from $(ls "$corpus" | wc -l) seeds"
  # An option given or none: the empty word is no argument.
  # shellcheck disable=SC2086
  if ! "$build/fuzz/$1" -max_total_time="$seconds" -max_len="$3" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$1-" ${4:-} "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$1 failed; the input is under $artifacts"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log"
}

# Long enough for small PDFs with compressed structure; the dictionary
# holds the words of PDF structure and PostScript comments.
run fuzz-page-count page-count 8192 -dict=fuzz/page-count.dict
# Over 4096 bytes, so that file specifications can pass the POSIX path limit.
run fuzz-arguments arguments 5000
