// SPDX-License-Identifier: Apache-2.0
// Counting the inputs of a batch before it starts, for the status line.
#ifndef BROVANTA_BATCH_MATCHING_FILES_H_
#define BROVANTA_BATCH_MATCHING_FILES_H_

#include <string>

// How many entries of directory (a directory text) match pattern and are
// not directories: the inputs of a batch without -s, each to be converted,
// skipped or passed over. 0 when nothing matches or the directory cannot
// be listed.
int countMatchingFiles(const std::string& directory, const std::string& pattern);

#endif  // BROVANTA_BATCH_MATCHING_FILES_H_
