#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs what the program needs on a Debian machine, builds it, and
# converts the bundled examples (examples/) with the real Ghostscript and
# ImageMagick into out/demo/, as a user would. Then it runs the same
# commands again: inputs whose outputs exist are skipped, page-numbered
# ones included.
#
# What it prints between its short "==" headings is the program's own
# output. The installation and the build write to out/demo-setup.log.
# BROVANTA_BUILD names the build directory (default: build).
set -eu
cd "$(dirname "$0")/.."
build=${BROVANTA_BUILD:-build}
log=out/demo-setup.log
mkdir -p out

echo "== Installing build tools, ghostscript and imagemagick, and building (log: $log)"
if ! {
  scripts/install-packages.sh build-essential cmake zlib1g-dev googletest ghostscript imagemagick &&
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build" -j"$(nproc)" --target brovanta
} > "$log" 2>&1; then
  cat "$log"
  exit 1
fi

# A failed conversion (status 1) does not end the demo; the output tells
# what happened. The wildcards are quoted so that the program sees them.
brovanta() {
  echo
  echo "== brovanta $*"
  "$build/brovanta" "$@" || true
}

# The four commands: PostScript to PNG page by page, subdirectories
# included; PDF to PNG page by page; EPS to PDF cropped to its bounding
# box; the raster image of examples/raster/ through ImageMagick, enlarged.
convert_examples() {
  brovanta -s 'examples/*.ps' 'out/demo/*.png'
  brovanta 'examples/*.pdf' 'out/demo/*.png'
  brovanta 'examples/*.eps' 'out/demo/*.pdf'
  brovanta -s 'examples/*.ppm' 'out/demo/*.png' -resize 400%
}

rm -rf out/demo
echo
echo "== First run: every example is converted into out/demo/"
convert_examples
echo
echo "== Second run: inputs whose outputs exist are skipped"
convert_examples
