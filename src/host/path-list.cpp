// SPDX-License-Identifier: Apache-2.0
#include "host/path-list.h"

#include <cstring>

#include "host/environment.h"
#include "host/platform.h"

// Turns a search list into prefixes that a file name can be appended to directly; the PATH search
// tries them in list order and stops at the first accepted candidate.
std::vector<std::string> pathListDirectories(const std::string& list) {
  std::vector<std::string> directories;
  std::string::size_type start = 0;
  // At the last element end is list.size(), so start becomes size + 1 and the loop ends; an empty
  // list takes one pass and yields nothing.
  while (start <= list.size()) {
    std::string::size_type end = list.find(kPathListSeparator, start);
    if (end == std::string::npos) end = list.size();
    std::string element;
    for (std::string::size_type i = start; i < end; ++i) {
      if (list[i] != '"') element += list[i];
    }
    // Must come before the empty check, whose continue would otherwise repeat this element
    // forever.
    start = end + 1;
    if (element.empty()) continue;
    // On Windows "C:\bin" becomes "C:\bin\", while "C:" stays as it is.
    if (std::strchr(kPathElementEndings, element.back()) == nullptr) element += kDirSeparator;
    directories.push_back(element);
  }
  return directories;
}

std::string searchPathList(const std::string& fileName, PathCandidateTest isHit) {
  std::string list;
  if (!hostGetEnv("PATH", &list)) return std::string();
  for (const std::string& directory : pathListDirectories(list)) {
    const std::string candidate = directory + fileName;
    // Skips just this candidate, since a later, shorter directory may still fit.
    if (candidate.size() > kMaxPathLength) continue;
    if (isHit(candidate)) return candidate;
  }
  return std::string();
}
