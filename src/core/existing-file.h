// SPDX-License-Identifier: Apache-2.0
// Whether a path names an existing file, through one host search.
#ifndef BROVANTA_CORE_EXISTING_FILE_H_
#define BROVANTA_CORE_EXISTING_FILE_H_

#include <string>

// True when one search on the exact path finds an entry that is not a
// directory; false for an empty path.
bool isExistingFile(const std::string& path);

#endif  // BROVANTA_CORE_EXISTING_FILE_H_
