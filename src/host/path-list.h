// SPDX-License-Identifier: Apache-2.0
// The directories of a search list such as PATH.
#ifndef BROVANTA_HOST_PATH_LIST_H_
#define BROVANTA_HOST_PATH_LIST_H_

#include <string>
#include <vector>

// Splits list at kPathListSeparator into directory texts, in order: double
// quotes are removed, empty elements skipped, and a separator is added to
// an element that does not already end in one of kPathElementEndings.
std::vector<std::string> pathListDirectories(const std::string& list);

#endif  // BROVANTA_HOST_PATH_LIST_H_
