#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a 64-bit Windows program under Wine: the emulator that CTest and
# test discovery use for the x86_64 cross build. Wine's own messages are
# silenced unless WINEDEBUG says otherwise. The caller picks the prefix
# (WINEPREFIX); scripts/test-windows.sh gives each run a fresh one.
set -eu
: "${WINEDEBUG:=-all}"
export WINEDEBUG
for loader in "${BROVANTA_WINE:-}" /usr/lib/wine/wine64 /usr/lib64/wine/wine64 wine64 wine; do
  [ -n "$loader" ] || continue
  if command -v "$loader" >/dev/null 2>&1; then
    exec "$loader" "$@"
  fi
done
echo "wine-run.sh: no 64-bit Wine loader found (Debian: apt-get install wine64)" >&2
exit 127
