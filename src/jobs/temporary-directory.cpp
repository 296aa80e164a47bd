// SPDX-License-Identifier: Apache-2.0
#include "jobs/temporary-directory.h"

#include "core/json-text.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/output-set.h"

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

std::string linkDirectory() {
  const std::vector<std::string> directories = hostTemporaryDirectories();
  for (const std::string& directory : directories) {
    if (isUtf8(directory) && hostCanMakeEntriesIn(directory)) return directory;
  }
  return directories.front();
}

void removeLeftoverLinks() {
  for (const std::string& directory : hostTemporaryDirectories()) {
    std::vector<std::string> leftovers;
    {
      FileEntry entry;
      DirSearchHolder listing(hostFindFirst(directory + kEveryEntry, &entry));
      for (bool more = static_cast<bool>(listing); more;
           more = hostFindNext(listing.get(), &entry)) {
        int processId = 0;
        std::string target;
        bool own = false;
        if (!OutputSet::isTemporaryDirectoryName(entry.name, &processId) ||
            hostProcessIsRunning(processId) ||
            !hostReadSymbolicLink(directory + entry.name, &target, &own) || !own) {
          continue;
        }
        // The link made for a temporary directory leads to one of its name.
        const std::string::size_type separator = target.rfind(kDirSeparator);
        if (separator != std::string::npos && target.substr(separator + 1) == entry.name) {
          leftovers.push_back(entry.name);
        }
      }
    }
    for (const std::string& name : leftovers) hostRemoveFile(directory + name);
  }
}
