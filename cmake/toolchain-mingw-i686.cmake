# SPDX-License-Identifier: Apache-2.0
# Cross build for 32-bit Windows, the release, with Debian's MinGW-w64
# packages. Its programs cannot run on a 64-bit-only kernel, so no emulator
# is named and the tests are not built for it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BROVANTA_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
