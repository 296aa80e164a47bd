// SPDX-License-Identifier: Apache-2.0
#include "jobs/output-directory-names.h"

#include <algorithm>

#include "core/path-naming.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"

namespace {

// Takes away a temporary directory that a conversion of a run that no
// longer runs left behind (it was stopped hard): its files were never
// finished. Quietly: whatever cannot go is tried again by the next run.
void removeLeftover(const std::string& directory) {
  std::vector<std::string> names;
  {
    FileEntry entry;
    DirSearchHolder listing(hostFindFirst(directory + kEveryEntry, &entry));
    for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
      if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
    }
  }
  for (const std::string& name : names) hostRemoveFile(directory + name);
  hostRemoveDirectory(directory);
}

}  // namespace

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
  for (const std::string& name : leftovers) removeLeftover(directory_ + name + kDirSeparator);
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
