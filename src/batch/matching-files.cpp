// SPDX-License-Identifier: Apache-2.0
#include "batch/matching-files.h"

#include "host/directories.h"
#include "host/platform.h"

int countMatchingFiles(const std::string& directory, const std::string& pattern) {
  // The batch passes such a directory over, and counts nothing of it.
  if (directory.size() + pattern.size() > kMaxPathLength) return 0;
  int count = 0;
  FileEntry entry;
  DirSearchHolder listing(hostFindFirst(directory + pattern, &entry));
  for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
    if (entry.kind != EntryKind::Directory) ++count;
  }
  return count;
}
