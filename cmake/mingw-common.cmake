# SPDX-License-Identifier: Apache-2.0
# What both MinGW-w64 toolchain files share; BROVANTA_MINGW_TRIPLET names
# the target. The compilers of the "posix" thread model give the standard
# library its std::mutex, which GoogleTest needs; Debian's default "win32"
# model of GCC 12 lacks it. Both builds use the same model, so the release
# is compiled exactly as the tested build.
set(CMAKE_C_COMPILER ${BROVANTA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BROVANTA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BROVANTA_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BROVANTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
