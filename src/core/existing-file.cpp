// SPDX-License-Identifier: Apache-2.0
#include "core/existing-file.h"

#include "host/directories.h"

// The order of the tests matters: an empty path never reaches the host, and entry.kind is read
// only after the search has succeeded.
bool isExistingFile(const std::string& path) {
  FileEntry entry;
  return !path.empty() && hostFindExact(path, &entry) && entry.kind != EntryKind::Directory;
}
