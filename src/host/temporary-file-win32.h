// SPDX-License-Identifier: Apache-2.0
// What files-win32.cpp shares with processes-win32.cpp: the making of a
// temporary file.
#ifndef BROVANTA_HOST_TEMPORARY_FILE_WIN32_H_
#define BROVANTA_HOST_TEMPORARY_FILE_WIN32_H_

#include <windows.h>

#include <string>

// Makes a new empty file, of a name no other file has, in the first of
// hostTemporaryDirectories() where one can be made, else in
// spareDirectory (a directory text; empty: none), and gives its path in
// *path. Returns ERROR_SUCCESS, or the last failure with *path left empty.
// The caller opens the file and sees to its removal.
DWORD makeTemporaryFile(std::string* path, const std::string& spareDirectory);

#endif  // BROVANTA_HOST_TEMPORARY_FILE_WIN32_H_
