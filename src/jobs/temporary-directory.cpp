// SPDX-License-Identifier: Apache-2.0
#include "jobs/temporary-directory.h"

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

bool holdsMarker(const std::string& directory) {
  InputFile* file = nullptr;
  if (hostOpenInputFile(directory + kTemporaryMarkerName, &file) != OpenInputResult::Opened) {
    return false;
  }
  InputFileHolder holder(file);
  const std::string expected = temporaryMarkerText(lastComponent(directory));
  if (hostInputFileSize(file) != expected.size() || expected.size() > kMostMarkerBytes) {
    return false;
  }
  std::string text(expected.size(), '\0');
  return hostReadInputFile(file, 0, &text[0], text.size()) == text.size() && text == expected;
}

}  // namespace

std::string temporaryMarkerText(const std::string& name) {
  return "Brovanta made the directory " + name +
         " for a conversion in progress; it removes it with what it holds.\n";
}

bool makeTemporaryDirectory(const std::string& directory) {
  if (hostMakeDirectory(directory) != MakeDirectoryResult::Created) return false;
  std::string reason;
  std::FILE* marker = hostOpenOutputFile(directory + kTemporaryMarkerName, &reason);
  bool written = marker != nullptr;
  if (marker != nullptr) {
    const std::string text = temporaryMarkerText(lastComponent(directory));
    written = std::fwrite(text.data(), 1, text.size(), marker) == text.size();
    written = std::fclose(marker) == 0 && written;
  }
  if (!written) {
    hostRemoveFile(directory + kTemporaryMarkerName);
    hostRemoveDirectory(directory);
  }
  return written;
}

bool isOwnTemporaryDirectory(const std::string& directory) {
  return hostIsDirectoryItself(directory) && holdsMarker(directory);
}

std::vector<std::string> temporaryDirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  FileEntry entry;
  DirSearchHolder listing(hostFindFirst(directory + kEveryEntry, &entry));
  for (bool more = static_cast<bool>(listing); more; more = hostFindNext(listing.get(), &entry)) {
    if (entry.name != "." && entry.name != ".." && entry.name != kTemporaryMarkerName) {
      names.push_back(entry.name);
    }
  }
  return names;
}

void removeTemporaryDirectory(const std::string& directory, OrderedOutput* output,
                              OutputBlock* block) {
  if (!isOwnTemporaryDirectory(directory)) {
    if (output != nullptr && !hostIsMissing(directory)) {
      output->printTo(block,
                      "Warning: %s is not the temporary directory this run made, and is left!\n",
                      directory.c_str());
    }
    return;
  }
  bool emptied = true;
  for (const std::string& name : temporaryDirectoryEntries(directory)) {
    const std::string path = directory + name;
    if (hostRemoveFile(path)) continue;
    emptied = false;
    if (output != nullptr) {
      output->printTo(block, "Warning: Cannot remove %s, left by the failed conversion!\n",
                      path.c_str());
    }
  }
  // The marker last: a directory that cannot be emptied stays recognisable.
  if (emptied) hostRemoveFile(directory + kTemporaryMarkerName);
  if ((!emptied || !hostRemoveDirectory(directory)) && output != nullptr) {
    output->printTo(block, "Warning: Cannot remove the temporary directory %s!\n",
                    directory.c_str());
  }
}

void emptyTemporaryDirectory(const std::string& directory) {
  if (!isOwnTemporaryDirectory(directory)) return;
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
