// SPDX-License-Identifier: Apache-2.0
#include "batch/matching-files.h"

#include <set>

#include "core/ascii-case.h"
#include "host/directories.h"
#include "host/platform.h"
#include "jobs/output-set.h"
#include "jobs/temporary-directory.h"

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

namespace {

// What batchWouldListAsInput looks for, and the directories it has seen.
struct InputSearch {
  std::string pattern;
  bool subdirectories = false;
  bool outputRootKnown = false;
  FileIdentity outputRoot;
  bool directoryKnown = false;
  FileIdentity directory;  // of the file looked for
  std::string name;
  bool fileKnown = false;
  FileIdentity file;  // of the file looked for, when it exists
  std::set<FileIdentity> walked;
};

// True when the batch's pass over directory, or with subdirectories over
// a directory below it, would take the file looked for as an input.
bool listsAsInput(InputSearch& search, const std::string& directory) {
  FileIdentity identity;
  if (!hostDirectoryIdentity(directory, &identity) || !search.walked.insert(identity).second) {
    return false;
  }
  if (search.directoryKnown && identity == search.directory &&
      hostNameMatches(search.pattern, search.name)) {
    return true;
  }
  FileEntry entry;
  if (search.fileKnown && directory.size() + search.pattern.size() <= kMaxPathLength) {
    DirSearchHolder listing(hostFindFirst(directory + search.pattern, &entry));
    for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
      FileIdentity file;
      if (entry.kind != EntryKind::Directory && hostFileIdentity(directory + entry.name, &file) &&
          file == search.file) {
        return true;
      }
    }
  }
  if (!search.subdirectories || (directory + kEveryEntry).size() > kMaxPathLength) return false;
  DirSearchHolder listing(hostFindFirst(directory + kEveryEntry, &entry));
  for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
    int processId = 0;
    if (entry.kind != EntryKind::Directory ||
        hostClassifyListedName(entry.name) != ListedName::Usable) {
      continue;
    }
    const std::string below = directory + entry.name + kDirSeparator;
    // As the batch walks them: only the program's own temporary
    // directories are passed over.
    if (OutputSet::isTemporaryDirectoryName(entry.name, &processId) &&
        holdOwnTemporaryDirectory(below) != nullptr) {
      continue;
    }
    FileIdentity belowIdentity;
    if (search.outputRootKnown && hostDirectoryIdentity(below, &belowIdentity) &&
        belowIdentity == search.outputRoot) {
      continue;
    }
    if (listsAsInput(search, below)) return true;
  }
  return false;
}

}  // namespace

bool batchWouldListAsInput(const std::string& inputDirectory, const std::string& pattern,
                           bool subdirectories, const std::string& outputRoot,
                           const std::string& directory, const std::string& name) {
  InputSearch search;
  search.pattern = pattern;
  search.subdirectories = subdirectories;
  search.outputRootKnown = hostDirectoryIdentity(outputRoot, &search.outputRoot);
  search.directoryKnown = hostDirectoryIdentity(directory, &search.directory);
  search.name = name;
  search.fileKnown = hostFileIdentity(directory + name, &search.file);
  return listsAsInput(search, inputDirectory);
}

CaseOnlyMatches findCaseOnlyMatches(const std::string& directory, const std::string& pattern) {
  CaseOnlyMatches matches;
  // Where the host folds case, its listing has taken these already.
  if (kFoldCase || directory.size() + pattern.size() > kMaxPathLength) return matches;
  const std::string lowerPattern = asciiLowerCopy(pattern);
  FileEntry entry;
  DirSearchHolder listing(hostFindFirst(directory + kEveryEntry, &entry));
  for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
    if (entry.kind == EntryKind::Directory || hostNameMatches(pattern, entry.name) ||
        !hostNameMatches(lowerPattern, asciiLowerCopy(entry.name))) {
      continue;
    }
    if (matches.count++ == 0) matches.first = entry.name;
  }
  return matches;
}
