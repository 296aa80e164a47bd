// SPDX-License-Identifier: Apache-2.0
// The facts that differ between the platforms: separators, letter case,
// the lengths a path and a command may have. Everything above src/host/
// reads them from here and is written once.
#ifndef BROVANTA_HOST_PLATFORM_H_
#define BROVANTA_HOST_PLATFORM_H_

#include <cstddef>

#ifdef _WIN32
// Backslash is the only directory separator; '/' and ':' are ordinary.
constexpr char kDirSeparator = '\\';
// Windows takes '/' for a separator too where a path is opened or listed.
constexpr const char* kDirSeparators = "\\/";
constexpr char kPathListSeparator = ';';
// A search-list element that ends in one of these needs no separator.
constexpr const char* kPathElementEndings = "\\/:";
// File specifications and option values are lower-cased; names match
// without regard to case, and so do directory texts.
constexpr bool kFoldCase = true;
// Longest path text, and longest command the interpreter accepts.
constexpr std::size_t kMaxPathLength = 260;
constexpr std::size_t kCommandLineCapacity = 8191;
constexpr const char* kCurrentDirText = ".\\";
// A ':' in a name without a directory names a drive ("c:a.eps").
constexpr bool kColonNamesADrive = true;
// cmd.exe hands wildcards on unexpanded, so a third file specification is
// a typing slip and the last one is taken.
constexpr bool kShellExpandsWildcards = false;
// Programs are named as Windows names them (convert.exe, gswin32c.exe).
constexpr bool kWindowsHost = true;
// Names reach a program in the code page it reads them in.
constexpr bool kNamesAreBytes = false;
#else
constexpr char kDirSeparator = '/';
constexpr const char* kDirSeparators = "/";
constexpr char kPathListSeparator = ':';
constexpr const char* kPathElementEndings = "/";
constexpr bool kFoldCase = false;
constexpr std::size_t kMaxPathLength = 4096;
constexpr std::size_t kCommandLineCapacity = 32768;
constexpr const char* kCurrentDirText = "./";
constexpr bool kColonNamesADrive = false;
// The shell replaces an unquoted wildcard by the names it matches, so more
// than two file specifications are a wildcard left unquoted.
constexpr bool kShellExpandsWildcards = true;
constexpr bool kWindowsHost = false;
// A name is a string of bytes, which a program may read as UTF-8 and
// mangle where it is not (Ghostscript drops such bytes).
constexpr bool kNamesAreBytes = true;
#endif

#endif  // BROVANTA_HOST_PLATFORM_H_
