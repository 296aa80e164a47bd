// SPDX-License-Identifier: Apache-2.0
#include "batch/matching-files.h"

#include <algorithm>
#include <set>

#include "core/ascii-case.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/platform.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"
#include "jobs/temporary-directory.h"

namespace {

// What countBatchInputs needs as it goes down the tree.
struct InputCount {
  std::string pattern;
  bool subdirectories = false;
  bool outputRootKnown = false;
  FileIdentity outputRoot;
  std::set<FileIdentity> walked;
  int count = 0;
};

// Adds the inputs of directory, and with subdirectories those below it,
// in the walk's order, so that a directory reached by two paths counts
// once, where the walk enters it. False after a stop request.
bool countInputsIn(InputCount& counting, const std::string& directory,
                   const std::string& outputDirectory) {
  FileEntry entry;
  // The walk passes such a directory over, and converts nothing of it.
  if (directory.size() + counting.pattern.size() > kMaxPathLength) return true;
  {
    DirSearchHolder listing(hostFindFirst(directory + counting.pattern, &entry));
    for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
      if (entry.kind != EntryKind::Directory && !isRecordName(entry.name)) ++counting.count;
    }
  }
  if (hostStopRequested()) return false;
  if (!counting.subdirectories || (directory + kEveryEntry).size() > kMaxPathLength) return true;
  DirSearchHolder listing(hostFindFirst(directory + kEveryEntry, &entry, nullptr,
                                        ListedKinds::Directories));
  for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
    if (entry.kind != EntryKind::Directory || entry.name == "." || entry.name == ".." ||
        hostClassifyListedName(entry.name) != ListedName::Usable) {
      continue;
    }
    const std::string below = directory + entry.name + kDirSeparator;
    const std::string belowOutput = outputDirectory + entry.name + kDirSeparator;
    // The texts the walk composes before it enters a subdirectory.
    if (belowOutput.size() > kMaxPathLength ||
        below.size() + std::max(counting.pattern.size(), std::string(kEveryEntry).size()) >
            kMaxPathLength) {
      continue;
    }
    int processId = 0;
    if (OutputSet::isTemporaryDirectoryName(entry.name, &processId) &&
        holdOwnTemporaryDirectory(below) != nullptr) {
      continue;
    }
    FileIdentity identity;
    if (hostDirectoryIdentity(below, &identity)) {
      if (counting.outputRootKnown && identity == counting.outputRoot) continue;
      if (!counting.walked.insert(identity).second) continue;
    }
    if (!countInputsIn(counting, below, belowOutput)) return false;
  }
  return true;
}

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

int countBatchInputs(const std::string& inputDirectory, const std::string& pattern,
                     bool subdirectories, const std::string& outputRoot) {
  InputCount counting;
  counting.pattern = pattern;
  counting.subdirectories = subdirectories;
  counting.outputRootKnown = hostDirectoryIdentity(outputRoot, &counting.outputRoot);
  FileIdentity top;
  if (hostDirectoryIdentity(inputDirectory, &top)) counting.walked.insert(top);
  return countInputsIn(counting, inputDirectory, outputRoot) ? counting.count : -1;
}
