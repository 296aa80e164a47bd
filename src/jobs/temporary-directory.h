// SPDX-License-Identifier: Apache-2.0
// The directory a conversion that replaces outputs lets its converter
// write in (OutputSet::temporaryDirectoryName): what it holds, and its
// removal, for a failed conversion and for what a killed run left; the
// directory for temporary files that holds a link to it.
#ifndef BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_
#define BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_

#include <string>
#include <vector>

#include "core/ordered-output.h"

// The names of the entries of the directory text directory (ending with
// kDirSeparator), "." and ".." left out; empty when it cannot be listed.
std::vector<std::string> temporaryDirectoryEntries(const std::string& directory);

// Removes directory with every file in it. What cannot be removed is
// reported on a line of output each, into block (nullptr: the running
// text); with output nullptr, quietly.
void removeTemporaryDirectory(const std::string& directory, OrderedOutput* output,
                              OutputBlock* block);

// Removes every file in directory and keeps the directory: what a group
// wrote for a file that then runs alone.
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
