// SPDX-License-Identifier: Apache-2.0
#include "jobs/temporary-directory.h"

#include "host/directories.h"
#include "host/files.h"

std::vector<std::string> temporaryDirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  FileEntry entry;
  DirSearchHolder listing(hostFindFirst(directory + kEveryEntry, &entry));
  for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
    if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
  }
  return names;
}

void removeTemporaryDirectory(const std::string& directory, OrderedOutput* output,
                              OutputBlock* block) {
  for (const std::string& name : temporaryDirectoryEntries(directory)) {
    const std::string path = directory + name;
    if (!hostRemoveFile(path) && output != nullptr) {
      output->printTo(block, "Warning: Cannot remove %s, left by the failed conversion!\n",
                      path.c_str());
    }
  }
  if (!hostRemoveDirectory(directory) && output != nullptr) {
    output->printTo(block, "Warning: Cannot remove the temporary directory %s!\n",
                    directory.c_str());
  }
}

void emptyTemporaryDirectory(const std::string& directory) {
  for (const std::string& name : temporaryDirectoryEntries(directory)) {
    hostRemoveFile(directory + name);
  }
}
