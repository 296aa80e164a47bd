// SPDX-License-Identifier: Apache-2.0
#include "host/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/path-list.h"
#include "host/platform.h"

bool hostGetEnv(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) {
    value->clear();
    return false;
  }
  *value = text;
  return true;
}

namespace {

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// As the built-in interpreter finds programs, and as POSIX shells do: a
// name with a separator is taken as it stands, a bare name along the list
// only. The current directory is not searched on its own, so a program
// that happens to lie there (in a tree being converted, say) is never
// taken for a converter, nor found where it could not then be run.
std::string hostSearchPath(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  if (fileName.find('/') != std::string::npos) {
    if (!pathExists(fileName)) return std::string();
    if (fileName[0] == '/') return fileName;
    std::vector<char> cwd(kMaxPathLength + 1);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
      std::string full = cwd.data();
      if (full.empty() || full.back() != '/') full += '/';
      return full + fileName;
    }
    return fileName;
  }
  std::string list;
  if (!hostGetEnv("PATH", &list)) return std::string();
  for (const std::string& directory : pathListDirectories(list)) {
    std::string candidate = directory + fileName;
    if (candidate.size() > kMaxPathLength) continue;
    if (pathExists(candidate)) return candidate;
  }
  return std::string();
}

