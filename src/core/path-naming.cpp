// SPDX-License-Identifier: Apache-2.0
#include "core/path-naming.h"

#include <algorithm>

#include <cstdio>

#include "core/ascii-case.h"
#include "core/ordered-output.h"
#include "host/directories.h"
#include "host/platform.h"

void splitFileSpec(const std::string& spec, std::string* directory, std::string* baseName,
                   std::string* type) {
  std::string::size_type separator = spec.find_last_of(kDirSeparators);
  std::string name;
  if (separator == std::string::npos) {
    directory->clear();
    name = spec;
  } else {
    *directory = spec.substr(0, separator + 1);
    name = spec.substr(separator + 1);
  }
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos) {
    *baseName = name;
    return;
  }
  *baseName = name.substr(0, dot);
  if (type->empty()) *type = name.substr(dot + 1);
}

bool sameDirectoryText(const std::string& a, const std::string& b) {
  return kFoldCase ? equalsIgnoringCase(a, b) : a == b;
}

std::string nameKey(const std::string& name) { return kFoldCase ? asciiLowerCopy(name) : name; }

bool isNameKey(const std::string& name) {
  return !kFoldCase ||
         std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string stripExtension(const std::string& fileName) {
  std::string::size_type dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

namespace {

// The directory text of the level above path (a level ending with
// kDirSeparator); empty for the current directory.
std::string parentLevel(const std::string& path) {
  const std::string::size_type end = path.find_last_of(kDirSeparators, path.size() - 2);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// What making one level would give: it exists, or its parent does.
MakeDirectoryResult previewLevel(const std::string& path) {
  FileIdentity identity;
  if (hostDirectoryIdentity(path, &identity)) return MakeDirectoryResult::AlreadyExists;
  const std::string parent = parentLevel(path);
  if (parent.empty() || hostDirectoryIdentity(parent, &identity)) {
    return MakeDirectoryResult::Created;
  }
  return MakeDirectoryResult::PathNotFound;
}

// Creates one level; false, with the failure reported, when it cannot.
bool makeOneLevel(OrderedOutput& output, const std::string& path, DirectoryMaking making) {
  switch (making == DirectoryMaking::Make ? hostMakeDirectory(path) : previewLevel(path)) {
    case MakeDirectoryResult::Created:
    case MakeDirectoryResult::AlreadyExists:
      return true;
    case MakeDirectoryResult::PathNotFound:
      // Worded and left without a line end as users know it: the next
      // line printed continues this one.
      output.print("The parent path of output directory %s does not exists!", path.c_str());
      return false;
    case MakeDirectoryResult::OtherFailure:
      // Without a line end too.
      output.print("Failed to create the output directory %s!", path.c_str());
      return false;
  }
  return false;
}

}  // namespace

bool outputDirectoryCanBeMade(const std::string& path) {
  return path.empty() || previewLevel(path) != MakeDirectoryResult::PathNotFound;
}

bool makeOutputDirectory(OrderedOutput& output, const std::string& path, DirectoryMaking making) {
  return path.empty() || makeOneLevel(output, path, making);
}

bool makeOutputLevels(OrderedOutput& output, const std::string& root, const std::string& path,
                      DirectoryMaking making) {
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return true;
  // The deepest level first: where it exists or can be made, every level
  // above it is there, so one call does for a rerun what one per level
  // would. Otherwise each level in turn, which says where it failed.
  if (making == DirectoryMaking::Make) {
    const MakeDirectoryResult deepest = hostMakeDirectory(path);
    if (deepest == MakeDirectoryResult::Created || deepest == MakeDirectoryResult::AlreadyExists) {
      return true;
    }
  }
  for (std::string::size_type end = path.find(kDirSeparator, root.size()); end != std::string::npos;
       end = path.find(kDirSeparator, end + 1)) {
    const std::string level = path.substr(0, end + 1);
    if (!makeOneLevel(output, level, making)) return false;
    // A preview's level that would be made holds the next one.
    FileIdentity identity;
    if (making == DirectoryMaking::Preview && !hostDirectoryIdentity(level, &identity)) break;
  }
  return true;
}
