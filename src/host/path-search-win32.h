// SPDX-License-Identifier: Apache-2.0
// What environment-win32.cpp shares with processes-win32.cpp: the search
// along PATH that leaves the current directory out.
#ifndef BROVANTA_HOST_PATH_SEARCH_WIN32_H_
#define BROVANTA_HOST_PATH_SEARCH_WIN32_H_

#include <string>

// Looks for fileName (a file or a directory) in each element of the
// environment variable PATH as hostSearchPath does, but never in the
// current directory. Returns the path of the first hit, or an empty text.
std::string searchPathElements(const std::string& fileName);

#endif  // BROVANTA_HOST_PATH_SEARCH_WIN32_H_
