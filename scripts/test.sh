#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs what the tests need on a Debian machine, builds, and runs the
# whole test suite.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh build-essential cmake zlib1g-dev googletest ghostscript imagemagick \
  parallel jq
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
sh scripts/test-sanitizers.sh
sh scripts/fuzz.sh
sh scripts/test-windows.sh
sh scripts/test-release.sh
