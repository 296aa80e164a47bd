// SPDX-License-Identifier: Apache-2.0
// The directory a conversion that replaces outputs lets its converter
// write in (OutputSet::temporaryDirectoryName): making it, what it holds,
// and its removal, for a failed conversion and for what a killed run left;
// the directory for temporary files that holds a link to it.
//
// A name alone proves nothing: a user may own a directory of that name, or
// put a link there to a directory elsewhere. So each one the program makes
// holds a marker file of its own, and a directory is emptied and removed
// only when it is a directory itself (never through a link) and holds that
// marker with the program's words for that directory.
#ifndef BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_
#define BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_

#include <string>
#include <vector>

#include "core/ordered-output.h"

// The marker's file name. It holds no ".", so it is never the name of an
// output, which always ends in "." and its type.
constexpr const char* kTemporaryMarkerName = "brovanta-partial-marker";

// What the marker of the temporary directory named name (without
// directory) holds.
std::string temporaryMarkerText(const std::string& name);

// Makes directory (a directory text ending with kDirSeparator) with its
// marker. False when it cannot be made, or existed already; nothing of it
// is left then.
bool makeTemporaryDirectory(const std::string& directory);

// True when directory is one that this program made: a directory itself,
// not a link, holding the marker with its words.
bool isOwnTemporaryDirectory(const std::string& directory);

// The names of the entries of the directory text directory (ending with
// kDirSeparator), ".", ".." and the marker left out; empty when it cannot
// be listed.
std::vector<std::string> temporaryDirectoryEntries(const std::string& directory);

// Removes directory with every file in it, the marker last, when it is
// the program's own (isOwnTemporaryDirectory); anything else of that name
// is left. What cannot be removed is reported on a line of output each,
// into block (nullptr: the running text); with output nullptr, quietly.
void removeTemporaryDirectory(const std::string& directory, OrderedOutput* output,
                              OutputBlock* block);

// Removes every file in directory but its marker and keeps the directory:
// what a group wrote for a file that then runs alone. Nothing, when it is
// not the program's own.
void emptyTemporaryDirectory(const std::string& directory);

// The directory for temporary files that holds the link to a conversion's
// temporary directory whose own path Ghostscript would mangle: the first
// of hostTemporaryDirectories() whose path it reads as it is and that can
// hold the link; when none can, the first, where making the link fails
// and says so.
std::string linkDirectory();

// Removes from each directory for temporary files the links to temporary
// directories that runs no longer running left there: links named like a
// temporary directory, owned by this user, that lead to a temporary
// directory of that name. Nothing else is touched, and no link is
// followed.
void removeLeftoverLinks();

#endif  // BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_
