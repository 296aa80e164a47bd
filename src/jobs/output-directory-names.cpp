// SPDX-License-Identifier: Apache-2.0
#include "jobs/output-directory-names.h"

#include <algorithm>

#include "core/path-naming.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/temporary-directory.h"

void OutputDirectoryNames::list() {
  if (listed_) return;
  listed_ = true;
  // Without a listing nothing is known, and every answer says so.
  if (directory_.size() + std::char_traits<char>::length(kEveryEntry) > kMaxPathLength) return;
  std::vector<std::string> leftovers;
  {
    FileEntry entry;
    std::string readError;
    DirSearchHolder listing(hostFindFirst(directory_ + kEveryEntry, &entry, &readError));
    // A directory that does not exist yet holds nothing.
    readable_ = static_cast<bool>(listing) || readError.empty();
    if (!listing) return;
    do {
      names_.push_back(nameKey(entry.name));
      int processId = 0;
      if (leftovers_ == Leftovers::Remove &&
          OutputSet::isTemporaryDirectoryName(entry.name, &processId) &&
          !hostProcessIsRunning(processId)) {
        leftovers.push_back(entry.name);
      }
    } while (hostFindNext(listing.get(), &entry));
  }
  // What a run stopped hard left was never finished; quietly, as whatever
  // cannot go is tried again by the next run. Old outputs it had put
  // aside get their names back, so the names are listed again after.
  for (const std::string& name : leftovers) {
    removeTemporaryDirectory(directory_ + name + kDirSeparator, nullptr, nullptr);
  }
  if (!leftovers.empty()) {
    names_.clear();
    FileEntry entry;
    DirSearchHolder listing(hostFindFirst(directory_ + kEveryEntry, &entry));
    for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
      names_.push_back(nameKey(entry.name));
    }
  }
  // POSIX lists in byte order already.
  if (!std::is_sorted(names_.begin(), names_.end())) std::sort(names_.begin(), names_.end());
}

bool OutputDirectoryNames::contains(const std::string& name) {
  list();
  return std::binary_search(names_.begin(), names_.end(), nameKey(name));
}

bool OutputDirectoryNames::numberedNamesOf(const OutputSet& outputs,
                                           std::vector<std::string>* names) {
  names->clear();
  list();
  if (!readable_) return false;
  // Every name of the series begins with its prefix, so only those of the
  // sorted listing that do are looked at.
  const std::string prefix = nameKey(outputs.numberedPrefix());
  for (auto at = std::lower_bound(names_.begin(), names_.end(), prefix);
       at != names_.end() && at->compare(0, prefix.size(), prefix) == 0; ++at) {
    if (outputs.isNumberedName(*at)) names->push_back(*at);
  }
  return true;
}
