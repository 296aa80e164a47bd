// SPDX-License-Identifier: Apache-2.0
#include "jobs/temporary-directory.h"

#include <algorithm>
#include <cstdio>

#include "core/json-text.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/output-set.h"

namespace {

// The last component of a directory text that ends with a separator.
std::string lastComponent(const std::string& directory) {
  std::string trimmed = directory;
  while (!trimmed.empty() &&
         std::string(kDirSeparators).find(trimmed.back()) != std::string::npos) {
    trimmed.pop_back();
  }
  const std::string::size_type separator = trimmed.find_last_of(kDirSeparators);
  return separator == std::string::npos ? trimmed : trimmed.substr(separator + 1);
}

// The marker's text is short: more than this was not written by the
// program.
constexpr std::size_t kMostMarkerBytes = 512;

bool holdsMarker(OpenDirectory* held, const std::string& directory) {
  std::string text;
  return hostReadFileIn(held, kTemporaryMarkerName, kMostMarkerBytes, &text) &&
         text == temporaryMarkerText(lastComponent(directory));
}

HeldDirectory holding(OpenDirectory* directory) {
  return HeldDirectory(directory, hostCloseDirectory);
}

// What an old output put aside is called: the marker's words cannot begin
// an output's name in the temporary directory, as outputs there carry the
// input's base name or a plain or random one.
constexpr const char* kKeptAsidePrefix = "brovanta-kept-";

// The directory text that holds directory (a directory text ending with
// a separator); empty: the current directory.
std::string parentOf(const std::string& directory) {
  std::string trimmed = directory;
  while (!trimmed.empty() &&
         std::string(kDirSeparators).find(trimmed.back()) != std::string::npos) {
    trimmed.pop_back();
  }
  const std::string::size_type separator = trimmed.find_last_of(kDirSeparators);
  return separator == std::string::npos ? std::string() : trimmed.substr(0, separator + 1);
}

// Gives an old output put aside back to its name when that is free; when
// its name holds a file again, that replaced it whole, and it goes.
bool returnKeptAside(OpenDirectory* held, OpenDirectory* parent, const std::string& name) {
  const std::string original = keptAsideOriginal(name);
  if (parent == nullptr) return false;
  if (hostMoveEntry(held, name, parent, original)) return true;
  const EntryType there = hostEntryFactsIn(parent, original).type;
  return there != EntryType::Missing && there != EntryType::Unknown && hostRemoveFileIn(held, name);
}

}  // namespace

std::string temporaryMarkerText(const std::string& name) {
  return "Brovanta made the directory " + name +
         " for a conversion in progress; it removes it with what it holds.\n";
}

HeldDirectory makeTemporaryDirectory(const std::string& directory) {
  MakeDirectoryResult made = MakeDirectoryResult::OtherFailure;
  HeldDirectory held = holding(hostMakeHeldDirectory(directory, &made));
  if (!held) return held;
  if (!hostWriteNewFileIn(held.get(), kTemporaryMarkerName,
                          temporaryMarkerText(lastComponent(directory)))) {
    hostRemoveHeldDirectory(held.get());
    return HeldDirectory();
  }
  return held;
}

HeldDirectory holdOwnTemporaryDirectory(const std::string& directory) {
  HeldDirectory held = holding(hostHoldDirectory(directory));
  if (held && !holdsMarker(held.get(), directory)) held.reset();
  return held;
}

std::vector<std::string> temporaryDirectoryEntries(OpenDirectory* held) {
  std::vector<std::string> names;
  if (held == nullptr || !hostListDirectoryIn(held, &names)) return {};
  names.erase(std::remove(names.begin(), names.end(), std::string(kTemporaryMarkerName)),
              names.end());
  return names;
}

std::string keptAsideName(const std::string& name) { return kKeptAsidePrefix + name; }

std::string keptAsideOriginal(const std::string& name) {
  const std::string prefix = kKeptAsidePrefix;
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
             ? name.substr(prefix.size())
             : std::string();
}

void removeTemporaryDirectory(OpenDirectory* held, const std::string& directory,
                              OrderedOutput* output, OutputBlock* block) {
  if (held == nullptr) return;
  OpenDirectoryHolder parent(hostOpenDirectory(parentOf(directory)));
  bool emptied = true;
  for (const std::string& name : temporaryDirectoryEntries(held)) {
    const EntryType type = hostEntryFactsIn(held, name).type;
    if (type == EntryType::Missing) continue;
    if (type != EntryType::Directory) {
      if (!keptAsideOriginal(name).empty() ? returnKeptAside(held, parent.get(), name)
                                           : hostRemoveFileIn(held, name)) {
        continue;
      }
    }
    emptied = false;
    if (output != nullptr) {
      output->printTo(block, "Warning: Cannot remove %s, left by the failed conversion!\n",
                      (directory + name).c_str());
    }
  }
  // A directory that is no longer at its path is no longer the one this
  // run made there: it keeps its marker, and what is there now stays.
  if (!hostIsStillAtItsPath(held)) {
    if (output != nullptr) {
      output->printTo(block,
                      "Warning: %s is not the temporary directory this run made, and is left!\n",
                      directory.c_str());
    }
    return;
  }
  // The marker last: a directory that cannot be emptied stays recognisable.
  if (emptied) hostRemoveFileIn(held, kTemporaryMarkerName);
  if ((!emptied || !hostRemoveHeldDirectory(held)) && output != nullptr) {
    output->printTo(block, "Warning: Cannot remove the temporary directory %s!\n",
                    directory.c_str());
  }
}

void removeTemporaryDirectory(const std::string& directory, OrderedOutput* output,
                              OutputBlock* block) {
  const HeldDirectory held = holdOwnTemporaryDirectory(directory);
  if (!held) {
    if (output != nullptr && !hostIsMissing(directory)) {
      output->printTo(block,
                      "Warning: %s is not the temporary directory this run made, and is left!\n",
                      directory.c_str());
    }
    return;
  }
  removeTemporaryDirectory(held.get(), directory, output, block);
}

void emptyTemporaryDirectory(OpenDirectory* held) {
  for (const std::string& name : temporaryDirectoryEntries(held)) {
    if (hostEntryFactsIn(held, name).type != EntryType::Directory) hostRemoveFileIn(held, name);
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
