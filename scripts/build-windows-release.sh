#!/bin/sh
# Builds the 32-bit Windows release, build-win32/brovanta.exe, on a Debian
# machine with the MinGW-w64 cross compiler. The program is linked
# statically: it needs no DLL beside it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake g++-mingw-w64-i686-posix libz-mingw-w64-dev
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBROVANTA_TESTS=OFF
cmake --build build-win32 -j"$(nproc)" --target brovanta
i686-w64-mingw32-strip build-win32/brovanta.exe
echo "Built $(pwd)/build-win32/brovanta.exe"
