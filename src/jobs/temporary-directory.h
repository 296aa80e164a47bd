// SPDX-License-Identifier: Apache-2.0
// The directory a conversion that replaces outputs lets its converter
// write in (OutputSet::temporaryDirectoryName): what it holds, and its
// removal, for a failed conversion and for what a killed run left.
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

#endif  // BROVANTA_JOBS_TEMPORARY_DIRECTORY_H_
