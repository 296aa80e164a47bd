#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the Windows releases on a Debian machine with the MinGW-w64 cross
# compilers: the 32-bit build-win32/brovanta.exe and, beside it, the
# 64-bit build-win32/brovanta-x64.exe (built in build-win64-release). Both
# are linked statically: they need no DLL beside them.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
  libz-mingw-w64-dev
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBROVANTA_TESTS=OFF
cmake --build build-win32 -j"$(nproc)" --target brovanta
i686-w64-mingw32-strip build-win32/brovanta.exe
cmake -S . -B build-win64-release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBROVANTA_TESTS=OFF
cmake --build build-win64-release -j"$(nproc)" --target brovanta
x86_64-w64-mingw32-strip -o build-win32/brovanta-x64.exe build-win64-release/brovanta.exe
echo "Built $(pwd)/build-win32/brovanta.exe and $(pwd)/build-win32/brovanta-x64.exe"
