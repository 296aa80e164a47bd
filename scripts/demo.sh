#!/bin/sh
# Installs what the program needs on a Debian machine, builds it, and shows
# it at work.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh build-essential cmake googletest
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target brovanta
build/brovanta || true
