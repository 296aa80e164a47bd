// SPDX-License-Identifier: Apache-2.0
// The directories of a search list such as PATH, and the one search along
// PATH that finding a program and starting one share.
#ifndef BROVANTA_HOST_PATH_LIST_H_
#define BROVANTA_HOST_PATH_LIST_H_

#include <string>
#include <vector>

// Splits list at kPathListSeparator into directory texts, in order: double
// quotes are removed, empty elements skipped, and a separator is added to
// an element that does not already end in one of kPathElementEndings.
std::vector<std::string> pathListDirectories(const std::string& list);

// Whether a candidate path is what a search along PATH looks for.
using PathCandidateTest = bool (*)(const std::string& path);

// The first directory + fileName, for each directory of the list that the
// environment variable PATH holds (pathListDirectories), that isHit
// accepts; candidates longer than kMaxPathLength are passed over. Empty
// when PATH is not set or no candidate is accepted. The current directory
// is searched only where PATH names it.
std::string searchPathList(const std::string& fileName, PathCandidateTest isHit);

#endif  // BROVANTA_HOST_PATH_LIST_H_
